/*
 * Runs the map's dialogs: choosing an element kind, setting the placement options, editing the
 * scheme's size and background, and picking the template form. Each editor works on its own copy
 * or its own controls and writes to the map or its parameters only when applied. The dialogs are
 * shown through the one function held by MapDialogRunner, except the system's file picker. The
 * kind dialog and the options dialog share one TPutElemParams by pointer, so options accepted
 * inside the kind dialog hold even if that dialog is then cancelled.
 */
#include "reports/map/map_dialogs.h"

#include <cmath>
#include <memory>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/tree_items.h"
#include "reports/map/map_kinds.h"
#include "reports/map/object_map.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "controls/images/image_import.h"
#include "controls/images/qx_bitmap.h"
#include "controls/images/qx_image.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/ui/file_dialogs.h"
#include "views/media/image_field.h"

namespace qx {

// Returns a reference, so a caller can assign another function and decide how these dialogs are
// run and answered. The default one executes the dialog modally.
std::function<bool(TQXCustomDialog& dialog)>& MapDialogRunner() {
  static std::function<bool(TQXCustomDialog& dialog)> runner = [](TQXCustomDialog& dialog) { return dialog.Execute(); };
  return runner;
}

TWinControl* MapDialogParent() {
  TClientApplication* app = ClientApplication();
  // The main window stands in when there is no application object or it has no main panel yet.
  // Both branches are cast because the conditional needs one common pointer type.
  return app != nullptr && app->GetMainPanel() != nullptr ? static_cast<TWinControl*>(app->GetMainPanel())
                                                          : static_cast<TWinControl*>(MainWindow());
}

// --- the kind tree ---

void TDMapElemTree::Fill(const TDMapProps& props) {
  // The selection is remembered by position, because the items themselves are about to be deleted
  // and cannot be compared afterwards.
  int32_t selected_index = -1;
  for (size_t i = 0; i < kinds_.size(); ++i)
    if (kinds_[i].first == GetSelected()) selected_index = static_cast<int32_t>(i);
  BeginUpdate();
  ClearSelection();
  // The pairs are dropped before the items they point to, so SelectedKind cannot meet a deleted
  // item. The kinds belong to the map's properties and are not freed here.
  kinds_.clear();
  while (Items()->Count() > 0) delete Items()->GetItem(Items()->Count() - 1);
  for (TCustomDMapAttr* kind : props.Kinds())
    kinds_.emplace_back(new TQXTreeItem(this, kind->GetDisplayName(), kind->GetIconName()), kind);
  FullExpand();
  EndUpdate();
  if (kinds_.empty()) return;
  // A position that no longer exists falls back to the first row: with row 3 selected and only two
  // kinds left, row 0 is taken. The same happens on the first filling, when nothing was selected.
  if (selected_index < 0 || selected_index >= static_cast<int32_t>(kinds_.size())) selected_index = 0;
  SetSelected(kinds_[static_cast<size_t>(selected_index)].first);
}

TCustomDMapAttr* TDMapElemTree::SelectedKind() const {
  // Matches by item pointer, so no selection, or an item outside the list, gives nil.
  for (const auto& [item, kind] : kinds_)
    if (item == GetSelected()) return kind;
  return nullptr;
}

// --- the kind dialog ---

TDMapSelectElemKindDialog::TDMapSelectElemKindDialog(TComponent* owner) : TQXCustomDialog(owner) {
  GetCaptionContainer()->SetText("Выбор элемента для размещения на схеме");
  SetButtons(kDialogOk | kDialogCancel);
  {
    TLayoutGuard guard;
    OpenSubLayout(lkColumn, 0, 5);
    tree_ = CreateInLayout<TDMapElemTree>();
    tree_->SetStriped(true);
    tree_->SetListStyle();
    CreateButton(1, "Параметры размещения", "configure", [this](TObject*) {
      // Params is read when the button is pressed, not when the dialog is built, so it may be set
      // after construction. Without it the button does nothing.
      if (Params == nullptr) return;
      std::unique_ptr<TPutElemOptionsDialog> options = NewMapDialog<TPutElemOptionsDialog>();
      options->SetParent(MapDialogParent());
      options->Params = Params;
      MapDialogRunner()(*options);
    }, "", 0);
  }
  // Double click and Enter use the same action object as the OK button, so the enabled state set
  // by UpdateOk belongs to all three.
  tree_->DblClickAction = OkAction();
  tree_->EnterAction = OkAction();
  tree_->OnSelectionChanged = [this](TObject*) { UpdateOk(); };
  SetBounds(Left(), Top(), 340, 360);
}

void TDMapSelectElemKindDialog::UpdateOk() { OkAction()->SetEnabled(tree_->SelectedKind() != nullptr); }

void TDMapSelectElemKindDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  // An empty tree selects nothing in Fill, so the state has to be worked out once before showing
  // instead of waiting for a selection change.
  UpdateOk();
}

TCustomPanelDMapAttr* ChooseElementKind(TDMap& map) {
  std::unique_ptr<TDMapSelectElemKindDialog> dialog = NewMapDialog<TDMapSelectElemKindDialog>();
  dialog->SetParent(MapDialogParent());
  // Beside the map's page: a modal dialog places itself by a control, not by the entity.
  dialog->SetTarget(map.Control());
  // The map's own parameters, not a copy: the options dialog opened from here writes straight into
  // them.
  dialog->Params = &map.PutParams();
  dialog->Tree()->Fill(map.Props());
  if (!MapDialogRunner()(*dialog)) return nullptr;
  // The pointer comes from the map's properties, so it stays valid after the dialog is freed and
  // the caller must not delete it. Nil means either a cancelled dialog or a selected kind that is
  // not a panel kind.
  return dynamic_cast<TCustomPanelDMapAttr*>(dialog->Tree()->SelectedKind());
}

// --- the placement options ---

TPutElemOptionsDialog::TPutElemOptionsDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Настройка размещения элементов");
  GetIconContainer()->SetImageName("configure");
  TLayoutGuard guard;
  OpenLayout(PagePanel(), lkColumn, 5, 5);
  struct TGroup {
    const char* Caption;
    const char* First;
    const char* Second;
  };
  static const TGroup kGroups[3] = {{"Размер элемента", "Ширина", "Высота"},
                                    {"Расстояние между элементами по осям", "X", "Y"},
                                    {"Количество элементов по осям", "X", "Y"}};
  for (int g = 0; g < 3; ++g) {
    TLayoutGuard group_guard;
    CreateGroupBox(kGroups[g].Caption, 1);
    OpenSubLayout(lkRow, 0, 5);
    // The index runs by group and then by field: width 0, height 1, spaces 2 and 3, counts 4 and
    // 5. BeforeShow and Apply list the parameters in this same order, so the three places must
    // change together.
    edits_[g * 2] = CreateSpinEdit(kGroups[g].First, 0);
    edits_[g * 2 + 1] = CreateSpinEdit(kGroups[g].Second, 0);
  }
  use_y_ = CreateCheckBox("Приоритет размещения по оси Y", nullptr);
}

void TPutElemOptionsDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  // Without parameters the edits keep their initial values, and Apply then succeeds without
  // writing anything.
  if (Params == nullptr) return;
  const int32_t values[6] = {Params->Width, Params->Height, Params->SpaceX, Params->SpaceY, Params->CountX, Params->CountY};
  for (int i = 0; i < 6; ++i) edits_[i]->SetValue(values[i]);
  use_y_->SetChecked(Params->UseY);
}

bool TPutElemOptionsDialog::Apply() {
  if (Params == nullptr) return true;
  int32_t* fields[6] = {&Params->Width, &Params->Height, &Params->SpaceX, &Params->SpaceY, &Params->CountX, &Params->CountY};
  // Fractions are cut toward zero, so 20.9 becomes 20. Only the structure in memory changes here;
  // writing it to the configuration store is the work of TPutElemParams::Store.
  for (int i = 0; i < 6; ++i) *fields[i] = static_cast<int32_t>(std::trunc(edits_[i]->Value()));
  Params->UseY = use_y_->Checked();
  return true;
}

// --- the scheme's properties ---

TDMapUserPropPanel::TDMapUserPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Карта объектов";
  ImageName = "ksirtet";
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, 5);
  {
    TLayoutGuard group;
    CreateGroupBox("Размер схемы (пикс)", 1);
    OpenSubLayout(lkColumn, 0, 5);
    width_ = CreateSpinEdit("Ширина", 0);
    height_ = CreateSpinEdit("Высота", 0);
  }
  CreateSpacer(0);
  {
    TLayoutGuard group;
    CreateGroupBox("Фоновое изображение", 1);
    OpenSubLayout(lkColumn, 0, 5);
    TQXToolBar* bar = CreateToolBar(0, 1, -1);
    load_action_ = TQXAction::CreateWithShortCut(this, "Загрузить изображение из файла", "fileopen", 0, [this](TObject*) {
      TOpenPictureDialog dialog;
      dialog.Title = "Загрузить изображение из файла";
      dialog.Filter = "Изображения (jpg, png, bmp)|*.jpg;*.png;*.bmp|Все файлы (*.*)|*.*";
      // Cancelling the file picker leaves the current image as it is.
      if (dialog.Execute()) LoadImageFile(dialog.FileName);
    });
    clear_action_ = TQXAction::CreateWithShortCut(this, "Очистить изображение", "eraser", 0, [this](TObject*) {
      // A null image is a valid result: on OK it removes the page's background, and nothing is
      // painted under the items.
      SetImage(nullptr);
    });
    bar->AddAction(load_action_);
    bar->AddAction(clear_action_);
    image_panel_ = CreateInLayout<TQXImagePanel>();
    image_panel_->SetColor(clWhite);
    image_panel_->SetFrame(fsSunken);
    image_panel_->SetFrameWidth(1);
    image_panel_->SetBounds(0, 0, 200, 150);
  }
  // Must follow the creation of both the image panel and the clear action, since it touches the
  // two.
  ShowImage();
}

TDMapUserPropPanel::~TDMapUserPropPanel() = default;

void TDMapUserPropPanel::SetImage(std::unique_ptr<TQXImage> image) {
  image_ = std::move(image);
  ShowImage();
}

void TDMapUserPropPanel::ShowImage() {
  // The preview gets a clone, so image_ stays with the panel and can be handed to the page after
  // OK.
  image_panel_->Image()->SetImage(image_ != nullptr ? image_->Clone() : nullptr);
  clear_action_->SetEnabled(image_ != nullptr && !image_->IsEmpty());
}

void TDMapUserPropPanel::LoadImageFile(const std::string& file_name) {
  // The file is decoded, turned into a bitmap, saved to a cell and wrapped as a single-part image.
  // SetImage comes last, so a failure in an earlier step leaves the previous image in place.
  std::unique_ptr<TPictureData> picture = LoadPictureFile(file_name);
  std::unique_ptr<TQXBitmap> bitmap = TQXImageImport::MakeBitmapCell(*picture, 1, true);
  TCellHolder cell(bitmap->SaveToCell());
  auto image = std::make_unique<TQXImage>();
  image->AddPart().SetSourceCell(cell.get());
  SetImage(std::move(image));
}

bool TDMapUserPropPanel::LoadValues() {
  // PixelWidth and PixelHeight must be filled in by the caller before the page loads; ApplyChanges
  // writes the edited numbers back to the same fields.
  width_->SetValue(PixelWidth);
  height_->SetValue(PixelHeight);
  return true;
}

bool TDMapUserPropPanel::ApplyChanges() {
  PixelWidth = static_cast<int32_t>(std::trunc(width_->Value()));
  PixelHeight = static_cast<int32_t>(std::trunc(height_->Value()));
  return true;
}

bool EditSchemeProperties(TDMap& map) {
  TMapCtrl* page = map.Control();
  if (page == nullptr) return false;
  std::unique_ptr<TQXPropHostDialog> dialog = NewMapDialog<TQXPropHostDialog>();
  dialog->SetName("TDMapUserPropsDialog");
  dialog->SetParent(MapDialogParent());
  // The dialog owns the panel, so its results have to be taken before the dialog goes out of
  // scope.
  auto* panel = new TDMapUserPropPanel(dialog.get());
  const TSize size = map.GetMapSize();
  // The map keeps its size in page units while the user edits pixels. Converting two corners and
  // subtracting removes any common offset: an origin at -30 and a corner at 370 give a width of
  // 400.
  const TPoint origin = page->PageToClient({0, 0});
  const TPoint corner = page->PageToClient({size.cx, size.cy});
  panel->PixelWidth = corner.X - origin.X;
  panel->PixelHeight = corner.Y - origin.Y;
  // A clone, so loading or clearing an image in the panel does not touch the page before OK.
  panel->SetImage(page->Background() != nullptr ? page->Background()->Clone() : nullptr);
  dialog->SetPropPanel(panel);
  if (!MapDialogRunner()(*dialog)) return false;
  // The same subtraction the other way round, from pixels back to page units. Nothing on the map
  // has changed before this point, so cancelling needs no undo.
  const TPoint from = page->ClientToPage({0, 0});
  const TPoint to = page->ClientToPage({panel->PixelWidth, panel->PixelHeight});
  map.SetMapSize(to.X - from.X, to.Y - from.Y);
  page->SetBackground(panel->TakeImage());
  page->Invalidate();
  return true;
}

// --- the field's page ---

TDMapPropPanel::TDMapPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Карта объектов";
  ImageName = "ksirtet";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 5);
  template_field_ = CreateDataField("view", "ресурс схемы", 1, [this](TObject*) { ChooseTemplate(); });
  CreateButton(1, "Открыть ресурс", "view", [this](TObject*) { OpenTemplate(); }, "", 0);
}

TDMapPropPanel::~TDMapPropPanel() = default;

void TDMapPropPanel::SetTemplate(const TOMFormAddr* addr) {
  // A private set of properties holds the choice until ApplyChanges copies it to the map. The old
  // set is freed before the address is cloned, so addr must not point into this panel's own
  // props_.
  props_ = std::make_unique<TDMapProps>(nullptr);
  props_->SetTemplateForm(addr != nullptr ? addr->Clone() : nullptr);
  ShowTemplate();
}

void TDMapPropPanel::ShowTemplate() {
  const TOMFormAddr* addr = props_ != nullptr ? props_->TemplateForm() : nullptr;
  // An unset address, a missing model and a form that cannot be found all end as nil here.
  TOMForm* form = IsValidAddr(addr) && OMGlobal() != nullptr ? OMGlobal()->FormByAddr(*addr) : nullptr;
  // Nothing to bind without a form: the icon and the caption are cleared.
  SetControlEntity(template_field_, form, form != nullptr ? 7 : 3);
}

void TDMapPropPanel::ChooseTemplate() {
  // The forms offered are those of the map's own type; when that type cannot be resolved, no
  // dialog is opened.
  TType* map_type = MapType();
  TOMType* type = map_type != nullptr && OMGlobal() != nullptr ? OMGlobal()->TypeByID(map_type->IDT) : nullptr;
  if (type == nullptr) return;
  std::vector<TOMEntity*> forms;
  // NextForm starts from nil and moves the pointer on until it returns false.
  for (TOMForm* form = nullptr; type->NextForm(form);) forms.push_back(form);
  std::unique_ptr<TOMSelectDialog> dialog = NewMapDialog<TOMSelectDialog>();
  dialog->SetParent(MapDialogParent());
  dialog->GetCaptionContainer()->SetText("Шаблон");
  // The dialog only points to the list, so the vector is declared first and outlives it.
  dialog->Items = &forms;
  if (!MapDialogRunner()(*dialog)) return;
  auto* chosen = dynamic_cast<const TOMFormAddr*>(dialog->GetSelectedValue());
  // SetTemplate clones the address while the dialog is still alive. A selected value that is not a
  // form address changes nothing.
  if (chosen != nullptr) SetTemplate(chosen);
}

void TDMapPropPanel::OpenTemplate() {
  auto* map = dynamic_cast<TDMap*>(Entity());
  TClientSession* session = map != nullptr ? map->GetSession() : nullptr;
  // Opens the template currently shown on the page, which may be a choice not yet applied to the
  // map.
  if (session == nullptr || props_ == nullptr || !IsValidAddr(props_->TemplateForm())) return;
  TFormLoadParams params;
  params.SetObjectAddr(props_->TemplateForm()->Clone());
  session->LoadForm(params);
}

bool TDMapPropPanel::LoadValues() {
  auto* map = dynamic_cast<TDMap*>(Entity());
  // When the entity is not a map, loading still reports success and the page keeps what it shows.
  if (map != nullptr) SetTemplate(map->Props().TemplateForm());
  return true;
}

bool TDMapPropPanel::ApplyChanges() {
  auto* map = dynamic_cast<TDMap*>(Entity());
  // The map receives its own clone, and an empty choice clears its template. Without a loaded or
  // chosen set of properties the map is left alone.
  if (map != nullptr && props_ != nullptr)
    map->Props().SetTemplateForm(props_->TemplateForm() != nullptr ? props_->TemplateForm()->Clone() : nullptr);
  return true;
}

}  // namespace qx
