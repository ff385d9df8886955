// Model analysis (log channel "omAnalyser"): findings about the declared model and the data
// statistics, called signs. Each sign has a kind caption, a level ("info", "hint", "warn"), a
// subject, an explanatory text and the fix actions the designer may run. The kinds register in
// TOMSignRegList; TOmAnalyser runs them all, in registration order, into its sign list:
//   statistics of the metadata, classes without relations, equal with logic locker inside a
//   class, uniqueness of a redefined list key differing from its parent's, statistics of the
//   data, created objects per class, modifications per reference attribute.
// Fixes run inside a structure-alteration session: saved when the fix succeeds, ended without
// saving when it raises (the error passes on). Texts break lines with CR LF.
//
// Main thread; the model must be loaded (the global declaration) and the data layer started for
// the data statistics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/editing/meta_addr.h"
#include "platform/object.h"

namespace qx {

class TOMSignList;

struct TOMSignAction {
  int32_t ActionID = 0;
  std::string Caption;
};

class TOMSignActionList {
public:
  void Add(int32_t action_id, const std::string& caption) { items_.push_back({action_id, caption}); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 1-based.
  const TOMSignAction& Item(int32_t index) const { return items_.at(static_cast<size_t>(index - 1)); }

private:
  std::vector<TOMSignAction> items_;
};

class TOMSign : public TObject {
public:
  static constexpr const char* LineBreak = "\r\n";
  // The one fix action the kinds offer.
  static constexpr int32_t ActionID() { return 1; }

  TOMSignActionList& Actions() { return actions_; }
  const TOMSignActionList& Actions() const { return actions_; }

  virtual std::string GetText() const = 0;
  // Base "не задано".
  virtual std::string GetCaption() const;
  virtual std::string GetSubject() const;
  // GetText.
  virtual std::string GetDescription() const { return GetText(); }
  // Base "info".
  virtual std::string GetLevel() const { return "info"; }
  // Base: nothing.
  virtual void Fix(int32_t action_id) { (void)action_id; }

private:
  TOMSignActionList actions_;
};

// A sign about one model element; the address is owned.
class TOMSignWithAddr : public TOMSign {
public:
  const TTypeAddr* Addr() const { return addr_.get(); }
  void SetAddr(std::unique_ptr<TTypeAddr> addr) { addr_ = std::move(addr); }
  // Checked: another kind of address raises.
  const TAttrAddr& AttrAddr() const;
  const TSocketAddr& SocketAddr() const;

private:
  std::unique_ptr<TTypeAddr> addr_;
};

class TOMSignList {
public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 1-based.
  TOMSign* Item(int32_t index) const { return items_.at(static_cast<size_t>(index - 1)).get(); }
  // Takes the sign; answers it.
  template <class T>
  T* CreateIn() {
    auto sign = std::make_unique<T>();
    T* made = sign.get();
    items_.push_back(std::move(sign));
    return made;
  }
  void Clear() { items_.clear(); }

private:
  std::vector<std::unique_ptr<TOMSign>> items_;
};

// A registered kind: its name and what examines the model.
struct TOMSignClass {
  std::string Name;
  void (*Analyse)(TOMSignList& list) = nullptr;
};

class TOMSignRegList {
public:
  void Register(const TOMSignClass& sign_class) { items_.push_back(sign_class); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const TOMSignClass& Item(int32_t index) const { return items_.at(static_cast<size_t>(index - 1)); }

private:
  std::vector<TOMSignClass> items_;
};

// The global registry: filled with the seven kinds by ModelAnalysisInitialize; raises without it.
TOMSignRegList& SignRegList();
void RegisterSign(const TOMSignClass& sign_class);

class TOmAnalyser {
public:
  // Clears the list, then runs every registered kind in order. An internal state error of the
  // model ends the run and passes on.
  void Run();
  TOMSignList& Signs() { return signs_; }

private:
  TOMSignList signs_;
};

// --- the kinds ---

class TOMSignStatistics : public TOMSign {
public:
  static void Analyse(TOMSignList& list);
  std::string GetText() const override { return Text; }
  std::string GetCaption() const override { return "Статистика метаданных"; }
  std::string GetSubject() const override { return "Статистика метаданных"; }
  std::string Text;
};

class TOMSignUnusedClass : public TOMSignWithAddr {
public:
  static void Analyse(TOMSignList& list);
  std::string GetText() const override;
  std::string GetCaption() const override { return "Неиспользуемый класс"; }
  std::string GetSubject() const override;
  std::string GetLevel() const override { return "hint"; }
};

class TOMSignEqualWithLogicBlockInClass : public TOMSignWithAddr {
public:
  static void Analyse(TOMSignList& list);
  std::string GetText() const override;
  std::string GetCaption() const override { return "Передача значения с логической блокировкой внутри класса"; }
  // "<type>.<attribute's full name>".
  std::string GetSubject() const override;
  std::string GetLevel() const override { return "warn"; }
  // The attribute's main functional becomes the plain equality for the socket.
  void Fix(int32_t action_id) override;
};

class TOMSign_HierListUniqueDifference : public TOMSignWithAddr {
public:
  static void Analyse(TOMSignList& list);
  std::string GetText() const override;
  std::string GetCaption() const override { return "Наличие уникальности ключа списка в предке и отсутствие её у потомка"; }
  std::string GetSubject() const override;
  std::string GetLevel() const override { return "hint"; }
  // The uniqueness flag of the nearest parent that defines or redefines the attribute; raises
  // "ожидалось наличие отличия" when the first parent's flag is already the type's own.
  void Fix(int32_t action_id) override;
};

class TOMSignDataInfo : public TOMSign {
public:
  static void Analyse(TOMSignList& list);
  std::string GetText() const override { return Text; }
  std::string GetCaption() const override { return "Статистика данных"; }
  std::string GetSubject() const override { return "Статистика данных"; }
  // "Сбросить статистику": the engines' counters and every type's and attribute's counters to 0;
  // the last transaction number stays.
  void Fix(int32_t action_id) override;
  std::string Text;
};

class TOMSignDObjCreated : public TOMSignWithAddr {
public:
  static void Analyse(TOMSignList& list);
  std::string GetText() const override;
  std::string GetCaption() const override { return "Создано объектов по классам"; }
  std::string GetSubject() const override;
  int32_t Count = 0;
};

class TOMSignAttrModify : public TOMSignWithAddr {
public:
  static void Analyse(TOMSignList& list);
  std::string GetText() const override { return {}; }
  std::string GetCaption() const override { return "Модификации атрибута"; }
  // "<type>.<attribute> <begun>/<applied>".
  std::string GetSubject() const override;
  int32_t Begun = 0;
  int32_t Applied = 0;
};

// The log channel, the registry and the seven kinds in their running order.
void ModelAnalysisInitialize();
void ModelAnalysisFinalize();

}  // namespace qx
