// Socket editing: the socket copies, the reverse socket of an attribute and the socket's text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/tests/test_support.h"
#include "metaedit/constructor/sockets.h"
#include "metaedit/tests/editing_support.h"

namespace qx::testing {
namespace {

// Checks when a consumer socket may carry the reverse flag, how that flag moves between sockets,
// and how a socket is rendered as text. Each test starts from AddProbeSource, which yields the
// outgoing end (Src, Out) and the key In of its consumer on type A; further sockets are added
// through CreateSocketSlot. Outcomes are read back from the model by key, while refusals show as
// the last constructor log line and, in the refusal test, as an unchanged model digest. The probe
// declarations are shared state, so what a test sets on them decides whether an assignment is
// accepted.
class SocketEditingTest : public EditingTest {
protected:
  // A second incoming socket of the attribute fed like the probe's consumer, of the element.
  int32_t SecondConsumer(const TProbeSource& probe, int32_t ida, int32_t element) {
    std::unique_ptr<TSocketProps> in = NewSocketProps(skMain, svIn, 2, 1);
    in->Element = element;
    // GetA and GetS name the feeding attribute and its socket, so this consumer hangs on the same
    // outgoing end as probe.In.
    in->GetA = probe.Src;
    in->GetS = probe.Out;
    return Constructor().CreateSocketSlot(a_->IDT, ida, *in)->SocketKey();
  }
  // Looks the socket up afresh on each call; ids must exist on A, since the result is dereferenced
  // unchecked.
  bool Reverse(int32_t ida, int32_t ids) { return SocketAt(a_, ida, ids)->Flag(kSocketReverseBit); }
};

TEST_F(SocketEditingTest, AReverseIsRefusedWithItsFirstReasonAndChangesNothing) {
  const TProbeSource probe = AddProbeSource(a_, x_);
  struct TCase {
    const char* Reason;
    // A plain function pointer takes only captureless lambdas, so an arrangement can reach nothing
    // but the global probe accessors.
    void (*Arrange)();
  };
  // The second case first satisfies the outgoing end, otherwise its refusal would be reported
  // before the parameter is looked at.
  const TCase cases[] = {
      {"исходящий функционал не может принять реверс", [] {}},
      {"параметр не может отработать реверс",
       [] {
         ProbeOutDecl().AcceptsReverse = 1;
         ProbeParam().ParamOpt4 = 0;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reason);
    ResetProbes();
    c.Arrange();
    std::string reason;
    EXPECT_FALSE(Constructor().CanAssignReverse(a_->IDT, x_, reason, probe.In));
    EXPECT_EQ(reason, c.Reason);
  }
  ResetProbes();
  const std::string before = ModelDigest();
  Constructor().AssignReverse(a_->IDT, probe.Src, probe.Out);  // the outgoing end is no main consumer
  EXPECT_EQ(ModelDigest(), before);
  ASSERT_FALSE(ConstructorLog().empty());
  EXPECT_EQ(ConstructorLog().back(), "реверс не может быть назначен сокету ... только для входящего main сокета");
  // A parameter socket.
  std::unique_ptr<TSocketProps> param = NewSocketProps(skParam, svIn, 2, 1);
  const int32_t ids = Constructor().CreateSocketSlot(a_->IDT, x_, *param)->SocketKey();
  // Creating the socket already changed the model, so a new digest is needed; the earlier one
  // would differ even if the assignment did nothing.
  const std::string with_param = ModelDigest();
  Constructor().AssignReverse(a_->IDT, x_, ids);
  EXPECT_EQ(ConstructorLog().back(), "реверс не может быть назначен сокету ... только для входящего main сокета");
  EXPECT_EQ(ModelDigest(), with_param);
  EXPECT_FALSE(Reverse(x_, ids));
}

TEST_F(SocketEditingTest, TheReverseFlagMovesBetweenSocketsOfOneElementButNotOnAnArraysElementZero) {
  const TProbeSource probe = AddProbeSource(a_, x_);
  // The outgoing end must accept reverse first, or the assignments below would be refused.
  ProbeOutDecl().AcceptsReverse = 1;
  const int32_t second = SecondConsumer(probe, x_, 0);
  Constructor().AssignReverse(a_->IDT, x_, probe.In);
  EXPECT_TRUE(Reverse(x_, probe.In));
  Constructor().AssignReverse(a_->IDT, x_, second);
  EXPECT_FALSE(Reverse(x_, probe.In));
  EXPECT_TRUE(Reverse(x_, second));
  EXPECT_EQ(TMetaConstructor::FindReverseSocket(AttrOfType(a_, x_), 0), SocketAt(a_, x_, second));
  // Assigning to the current holder is reported, not treated as a toggle.
  Constructor().AssignReverse(a_->IDT, x_, second);
  EXPECT_EQ(ConstructorLog().back(), "сокет уже реверсный");
  Constructor().ClearReverse(a_->IDT, x_, second);
  EXPECT_FALSE(Reverse(x_, second));
  Constructor().ClearReverse(a_->IDT, x_, second);
  EXPECT_EQ(ConstructorLog().back(), "сокет не обладает признаком реверса");

  // On an array attribute element-0 sockets serve every element: both stay reverse, and a socket
  // of the element itself is preferred.
  std::unique_ptr<TVAttr> row = NewAttr(a_, "ряд", Type(kIDTString), PhysicFlagged);
  row->Props().ElementCount = 3;
  row->Apply();
  const int32_t array = row->Attr()->AttrKey();
  const TProbeSource on_array = AddProbeSource(a_, array);
  const int32_t zero = SecondConsumer(on_array, array, 0);
  const int32_t two = SecondConsumer(on_array, array, 2);
  Constructor().AssignReverse(a_->IDT, array, on_array.In);
  Constructor().AssignReverse(a_->IDT, array, zero);
  EXPECT_TRUE(Reverse(array, on_array.In));
  EXPECT_TRUE(Reverse(array, zero));
  const TAttr* attr = AttrOfType(a_, array);
  // Socket two exists but is not reverse yet, so element 2 falls back to element 0, where zero is
  // expected although on_array.In is flagged as well.
  EXPECT_EQ(TMetaConstructor::FindReverseSocket(attr, 2), SocketAt(a_, array, zero));
  Constructor().AssignReverse(a_->IDT, array, two);
  EXPECT_EQ(TMetaConstructor::FindReverseSocket(attr, 2), SocketAt(a_, array, two));
  // The flag on element 2 does not affect element 1, which still resolves to the element-0 socket.
  EXPECT_EQ(TMetaConstructor::FindReverseSocket(attr, 1), SocketAt(a_, array, zero));
  EXPECT_TRUE(Reverse(array, on_array.In) && Reverse(array, zero));
  // A second socket of element 2 takes the flag from the first.
  const int32_t two_again = SecondConsumer(on_array, array, 2);
  // Among sockets of one non-zero element the flag stays exclusive, while those of element 0 keep
  // theirs.
  Constructor().AssignReverse(a_->IDT, array, two_again);
  EXPECT_FALSE(Reverse(array, two));
  EXPECT_TRUE(Reverse(array, two_again) && Reverse(array, zero));
}

TEST_F(SocketEditingTest, TheSocketsTextShowsKindMarksVectorAndFarEnd) {
  const TProbeSource probe = AddProbeSource(a_, x_);
  std::string text;
  Constructor().SocketText(a_->IDT, x_, text, probe.In);
  // Finding the text at position 0 is a prefix test; the far end after the arrow is left unchecked
  // here.
  EXPECT_EQ(text.rfind(" 0 основн  <- ", 0), 0u) << text;
  Constructor().SocketText(a_->IDT, probe.Src, text, probe.Out);
  EXPECT_EQ(text, " 0 основн  -> соединение к: [A." + AttrOfType(a_, x_)->FullName() + ".0] ");
  std::unique_ptr<TSocketProps> constant = NewSocketProps(skConstant, svIn, 4, 1);
  constant->Element = 7;
  const int32_t ids = Constructor().CreateSocketSlot(a_->IDT, x_, *constant)->SocketKey();
  Constructor().SocketText(a_->IDT, x_, text, ids);
  // A constant shows neither its element 7 nor an arrow, though both were set through the props.
  EXPECT_EQ(text, "конст");
  std::unique_ptr<TSocketProps> marked = NewSocketProps(skTrpGet, svOut);
  marked->Element = 12;
  marked->SFlag = marked->UFlag = marked->RFlag = true;
  const int32_t trp = Constructor().CreateSocketSlot(a_->IDT, x_, *marked)->SocketKey();
  Constructor().SocketText(a_->IDT, x_, text, trp);
  // The element takes two places, so 12 fills what " 0" padded above; the marks follow the kind in
  // S, U, R order, and svOut gives the right-pointing arrow.
  EXPECT_EQ(text.rfind("12 трансп SUR -> ", 0), 0u) << text;
}

}  // namespace
}  // namespace qx::testing
