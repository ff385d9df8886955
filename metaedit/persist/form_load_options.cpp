#include "metaedit/persist/form_load_options.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "metaedit/constructor/meta_constructor.h"

namespace qx {

namespace {

constexpr int32_t kClassField = 1;
constexpr int32_t kRolesField = 2;
constexpr int32_t kChildrenField = 3;
constexpr char kClassAddrName[] = "ClassAddr";

// The live class of the address's IDT; nil when the declaration lacks it or it is deleted.
TType* LiveClassOf(const TOMTypeAddr* addr) {
  TType* type = addr == nullptr ? nullptr : ModelTypeOrNil(addr->IDT);
  return type == nullptr || type->Deleted ? nullptr : type;
}

std::vector<TType*> DirectDescendants(const TType* type) {
  std::vector<TType*> found;
  if (type == nullptr) return found;
  // The loop has no step of its own: NextChildType moves child on, starting from nil, and its
  // false result ends the loop.
  for (TType* child = nullptr; NextChildType(type, child);) found.push_back(child);
  return found;
}

template <class T>
std::unique_ptr<T> ValueOfCell(const PCell cell) {
  auto value = std::make_unique<T>();
  value->LoadFromCell(cell);
  return value;
}

}  // namespace

const TOMFormAddr& EmptyFormAddr() {
  static const TOMFormAddr empty;
  return empty;
}

// --- TClassSpecForms ---

const std::unique_ptr<TOMFormAddr>& TClassSpecForms::Slot(int32_t role) const {
  // The check stands before the indexing, so role 5 raises instead of reading past the five slots.
  if (role < 0 || role >= kFormRoleCount) RaiseCaseError("Role");
  return slots_[role];
}

std::unique_ptr<TOMFormAddr>& TClassSpecForms::Slot(int32_t role) {
  if (role < 0 || role >= kFormRoleCount) RaiseCaseError("Role");
  return slots_[role];
}

bool TClassSpecForms::IsAllowed(int32_t role) const {
  const std::unique_ptr<TOMFormAddr>& slot = Slot(role);
  // Compared by value, not by pointer: a forbidden slot holds its own clone of the empty address,
  // or one read from a blob, and neither is the shared instance.
  return slot == nullptr || !CustomValuesEqual(slot.get(), &EmptyFormAddr());
}

const TOMFormAddr* TClassSpecForms::GetForm(int32_t role) const {
  return IsAllowed(role) ? Slot(role).get() : nullptr;
}

void TClassSpecForms::SetAllowed(int32_t role, bool allowed) {
  // Without this return, allowing a role that already has a chosen form would wipe that form. A
  // role that is forbidden and then allowed again ends up unset; its earlier form does not come
  // back.
  if (IsAllowed(role) == allowed) return;
  Slot(role) = allowed ? nullptr : EmptyFormAddr().Clone();
}

// An address equal to the empty one forbids the role, just as SetAllowed(role, false) does.
void TClassSpecForms::SetForm(int32_t role, std::unique_ptr<TOMFormAddr> form_addr) { Slot(role) = std::move(form_addr); }

void TClassSpecForms::Clear() {
  for (std::unique_ptr<TOMFormAddr>& slot : slots_) slot.reset();
}

void TClassSpecForms::Read(const TObjMaker& maker) {
  for (int32_t role = 0; role < kFormRoleCount; ++role) {
    // Role 0 lies in field 1 and role 4 in field 5. An empty field resets the slot, so nothing
    // from before the read remains.
    const PCell cell = maker.GetCell(role + 1);
    slots_[role] = cell == nullptr ? nullptr : ValueOfCell<TOMFormAddr>(cell);
  }
}

void TClassSpecForms::Write(TObjMaker& maker) const {
  for (int32_t role = 0; role < kFormRoleCount; ++role)
    if (slots_[role] != nullptr) maker.PutCell(role + 1, slots_[role]->ToCell().release());
}

// --- TFormLoadOptions ---

TFormLoadOptions::TFormLoadOptions() : role_forms_(std::make_unique<TClassSpecForms>()) {}
TFormLoadOptions::~TFormLoadOptions() = default;

// Recurses down the hierarchy until a class has no direct descendants. The temporary address made
// for a child lives until the recursive call returns, which is long enough because each node
// stores its own clone.
std::unique_ptr<TFormLoadOptions> TFormLoadOptions::CreateForClass(const TOMTypeAddr& class_addr) {
  auto node = std::make_unique<TFormLoadOptions>();
  node->SetClassAddr(class_addr.Clone());
  if (IsValidAddr(&class_addr))
    for (TType* child : DirectDescendants(ModelTypeOrNil(class_addr.IDT)))
      node->AddChild(CreateForClass(*TOMTypeAddr::CreateFor(child->IDT)));
  return node;
}

// The copy can differ from its source, because loading normalizes it: nodes of vanished classes
// are dropped and nodes for new classes are added.
std::unique_ptr<TFormLoadOptions> TFormLoadOptions::Clone(const TFormLoadOptions* options) {
  if (options == nullptr) return nullptr;
  TObjHolder blob(options->SaveToBlob());
  auto copy = std::make_unique<TFormLoadOptions>();
  copy->LoadFromBlob(blob.get());
  return copy;
}

TFormLoadOptions* TFormLoadOptions::FindNode(const TOMTypeAddr* class_addr) {
  if (CustomValuesEqual(class_addr_.get(), class_addr)) return this;
  for (const std::unique_ptr<TFormLoadOptions>& child : children_)
    if (TFormLoadOptions* found = child->FindNode(class_addr)) return found;
  return nullptr;
}

// Forbidding is not inherited: only the node with exactly this class address is asked, so a
// descendant's node may allow what its ancestor's forbids.
bool TFormLoadOptions::IsAllowed(const TOMTypeAddr* class_addr, int32_t role) {
  const TFormLoadOptions* node = FindNode(class_addr);
  return node == nullptr || node->role_forms_->IsAllowed(role);
}

// Children are asked before the node's own slot, so the deepest choice wins. With nodes A > B > C,
// forms set on A and B and an object of class C, C's node gives nil and B's form is returned. A
// forbidden slot also gives nil here, so the search falls back to the ancestor's form; only
// IsAllowed tells that the role is forbidden.
const TOMFormAddr* TFormLoadOptions::FindForm(const TOMTypeAddr& class_addr, int32_t role) const {
  const TType* object_class = ModelTypeOrNil(class_addr.IDT);
  const TType* own_class = class_addr_ == nullptr ? nullptr : ModelTypeOrNil(class_addr_->IDT);
  if (object_class == nullptr || !object_class->ISA(own_class)) return nullptr;
  for (const std::unique_ptr<TFormLoadOptions>& child : children_)
    if (const TOMFormAddr* found = child->FindForm(class_addr, role)) return found;
  return role_forms_->GetForm(role);
}

std::unique_ptr<TValueList> TFormLoadOptions::ForbiddenClasses(int32_t role) const {
  auto list = std::make_unique<TValueList>();
  std::vector<const TFormLoadOptions*> pending{this};
  while (!pending.empty()) {
    const TFormLoadOptions* node = pending.back();
    pending.pop_back();
    if (!node->role_forms_->IsAllowed(role) && node->class_addr_ != nullptr)
      list->Add(node->class_addr_->Clone().release());
    // Pushed in reverse because the stack pops the last entry first: children 1, 2, 3 are then
    // visited as 1, 2, 3, each followed by its own subtree.
    for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it) pending.push_back(it->get());
  }
  return list;
}

// A forbidden mark counts as set, like a chosen form. The nodes themselves do not count, since
// CreateForClass can rebuild them from the hierarchy.
bool TFormLoadOptions::IsDefault() const {
  for (int32_t role = 0; role < kFormRoleCount; ++role)
    if (role_forms_->IsSet(role)) return false;
  return std::all_of(children_.begin(), children_.end(), [](const auto& child) { return child->IsDefault(); });
}

void TFormLoadOptions::LoadFromBlob(const PObj blob) {
  TObjMaker maker(blob, false);
  TFormLoadOptions loaded;
  loaded.Read(maker);
  loaded.Normalize();
  // The tree changes only once the whole blob has been read.
  class_addr_ = std::move(loaded.class_addr_);
  // The old nodes are freed by these moves, so pointers taken earlier from FindNode or Children
  // must not be used after a load.
  role_forms_ = std::move(loaded.role_forms_);
  children_ = std::move(loaded.children_);
}

PObj TFormLoadOptions::SaveToBlob() const {
  TObjMaker maker = TObjMaker::CreateNew();
  Write(maker);
  return maker.ExtractObj(true);
}

void TFormLoadOptions::Read(TObjMaker& maker) { ReadAt(maker, 1); }

void TFormLoadOptions::ReadAt(TObjMaker& maker, int32_t depth) {
  // Bounds the recursion by the blob's nesting: the root is depth 1, so node 256 of a chain is
  // still read and node 257 raises.
  if (depth > kFormOptionsMaxDepth) RaiseError("Слишком глубокое дерево настроек форм");
  {
    TMakerLevel level(maker, kClassField);
    const PCell cell = TComponentSaver::ReadNamedValue(maker, kClassAddrName);
    if (cell != nullptr) class_addr_ = ValueOfCell<TOMTypeAddr>(cell);
  }
  {
    TMakerLevel level(maker, kRolesField);
    role_forms_->Read(maker);
  }
  // This level stays open to the end of the function, so item i is entered from the children
  // record and the child reads its own record as the current one.
  TMakerLevel level(maker, kChildrenField);
  const int32_t count = maker.FieldCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    auto child = std::make_unique<TFormLoadOptions>();
    TMakerLevel item(maker, i);
    child->ReadAt(maker, depth + 1);
    AddChild(std::move(child));
  }
}

void TFormLoadOptions::Write(TObjMaker& maker) const {
  {
    TMakerLevel level(maker, kClassField);
    if (class_addr_ != nullptr) TComponentSaver::WriteNamedValue(maker, kClassAddrName, class_addr_->ToCell().release());
  }
  {
    TMakerLevel level(maker, kRolesField);
    role_forms_->Write(maker);
  }
  TMakerLevel level(maker, kChildrenField);
  for (int32_t i = 0; i < ChildCount(); ++i) {
    TMakerLevel item(maker, i + 1);
    children_[static_cast<size_t>(i)]->Write(maker);
  }
}

void TFormLoadOptions::Normalize() {
  std::vector<TType*> descendants = DirectDescendants(LiveClassOf(class_addr_.get()));
  // Runs backwards because erasing shifts the later elements down, which would make a forward loop
  // skip one.
  for (size_t i = children_.size(); i-- > 0;) {
    const TType* child_class = LiveClassOf(children_[i]->class_addr_.get());
    if (child_class == nullptr) {
      children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // What is left in descendants after the loop are the classes without a node. With descendants
    // B, C, D and children B and a deleted X, X is erased, B is struck off, and C and D get new
    // nodes.
    descendants.erase(std::remove(descendants.begin(), descendants.end(), child_class), descendants.end());
  }
  for (TType* type : descendants) AddChild(CreateForClass(*TOMTypeAddr::CreateFor(type->IDT)));
  for (const std::unique_ptr<TFormLoadOptions>& child : children_) child->Normalize();
}

// --- the named value ---

namespace {
const char kFormOptionsValue[] = "FormOptions";
}  // namespace

std::unique_ptr<TFormLoadOptions> ReadFormOptionsValue(TObjMaker& maker) {
  PCell blob = TComponentSaver::ReadNamedValue(maker, kFormOptionsValue);
  if (blob == nullptr) return nullptr;
  auto options = std::make_unique<TFormLoadOptions>();
  options->LoadFromBlob(blob);
  return options;
}

void WriteFormOptionsValue(TObjMaker& maker, const TFormLoadOptions* options) {
  // Default options leave no entry, so a record written this way reads back as nil rather than as
  // an empty tree.
  if (options != nullptr && !options->IsDefault())
    TComponentSaver::WriteNamedValue(maker, kFormOptionsValue, options->SaveToBlob());
}

}  // namespace qx
