// Signals: notifications between objects that must not know each other. A TSignal calls every
// connected method with a sender and one parameter; a TSignalConnections belongs to a receiver and
// remembers the signals its methods are connected to, so that every connection ends when either
// side goes away (the receiver's connections object disconnects on destruction; a freed signal is
// forgotten through the components' free notification).
//
// A connected method is a member function (Sender, Param) of some object, named as
// SignalMethod<&TClass::Handler> (object); two are equal when both the member and the object are.
// Param is an integer or a pointer, as the signal's users agree.
//
// Signals carry no lock: a signal, its connections and its receivers belong to one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/cells/errors.h"
#include "platform/classes.h"

namespace qx {

struct TSignalMethod {
  using TCode = void (*)(TObject* object, TObject* sender, intptr_t param);
  TCode Code = nullptr;
  TObject* Object = nullptr;
  bool operator==(const TSignalMethod&) const = default;
};

namespace signals_detail {
template <class M>
struct HandlerClass;
template <class C>
struct HandlerClass<void (C::*)(TObject*, intptr_t)> {
  using type = C;
};
}  // namespace signals_detail

// The method M (a member void (TObject* Sender, intptr_t Param)) of object.
template <auto M>
TSignalMethod SignalMethod(typename signals_detail::HandlerClass<decltype(M)>::type* object) {
  using C = typename signals_detail::HandlerClass<decltype(M)>::type;
  TSignalMethod method;
  method.Code = [](TObject* o, TObject* sender, intptr_t param) { (static_cast<C*>(o)->*M)(sender, param); };
  method.Object = object;
  return method;
}

class TSignal : public TComponent {
  QX_CLASS(TSignal, TComponent)

public:
  // The owner is also the default sender.
  explicit TSignal(TComponent* owner);
  ~TSignal() override;

  // Appends the method; a method already connected raises "Повторное соединение сигнала к методу".
  void Connect(const TSignalMethod& method);
  // Removes every connection equal to the method.
  void Disconnect(const TSignalMethod& method);
  // Removes every connection whose object is receiver.
  void DisconnectObject(const TObject* receiver);
  bool IsConnected(const TSignalMethod& method) const;
  bool HasConnections() const { return !connections_.empty(); }

  void Emit(intptr_t param) { EmitTo(default_sender_, nullptr, param); }
  // Calls the connections from the last connected to the first with (sender, param); a nil sender
  // is the signal's owner; with only_receiver only that object's methods are called. A handler may
  // disconnect methods (itself included) while it runs; a method disconnected before its turn is
  // not called. While the signal is blocked a zero param only marks an emission as pending and a
  // non-zero one raises "Передача параметра при заблокированном сигнале".
  void EmitTo(TObject* sender, const TObject* only_receiver, intptr_t param);

  void Block() { ++block_count_; }
  // The last Unblock fires a pending emission as Emit (0), unless discard, which drops it.
  void Unblock(bool discard = false);
  bool IsBlocked() const { return block_count_ > 0; }

private:
  static constexpr uint8_t kPending = 1;

  std::vector<TSignalMethod> connections_;  // in connection order
  int32_t block_count_ = 0;
  uint8_t flags_ = 0;
  TComponent* default_sender_;
};

class TSignalConnections : public TComponent {
  QX_CLASS(TSignalConnections, TComponent)

public:
  // The owner is the receiver and frees this object with itself.
  explicit TSignalConnections(TComponent* owner);
  // For any receiver: a component owns the new object; any other receiver is only remembered and
  // must free the object itself.
  static TSignalConnections* CreateFor(TObject* receiver);
  // DisconnectAll.
  ~TSignalConnections() override;

  TObject* Receiver() const { return receiver_; }

  // Connects a method of the receiver to the signal (when no receiver is known yet, the method's
  // object becomes it); a method of another object raises "Подставлен метод стороннего класса".
  // The signal is remembered once; answers its place in the list. A failed connection changes
  // neither side.
  int Connect(TSignal* signal, const TSignalMethod& method);
  // Removes the receiver's methods from the signal, which stays remembered.
  void Disconnect(TSignal* signal);
  // Removes the method from every remembered signal.
  void DisconnectMethod(const TSignalMethod& method);
  // Removes the receiver's methods from every remembered signal.
  void DisconnectAll();
  int SignalCount() const { return static_cast<int>(signals_.size()); }

protected:
  // A remembered signal that goes away is forgotten.
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  std::vector<TComponent*> signals_;  // the remembered TSignals, kept by their component address
  TObject* receiver_;
};

}  // namespace qx
