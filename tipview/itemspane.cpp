/*
 * Implements a window that draws a list of entries itself and describes them to accessibility
 * clients through IAccessible objects. ItemsPane owns the parent and view windows and a PaneModel
 * holding entries, scroll offset, selection and request counters; the model is shared by
 * shared_ptr with every PaneObject it hands out, so objects still held by a client keep a valid
 * model after the pane is gone. ViewProc finds the pane through the view's extra window slot,
 * routes mouse messages to onMouse, paints, and answers WM_GETOBJECT with a fresh view object.
 * PaneOptions decide whether entries are simple child ids or objects, and whether items get a
 * label child.
 */
#include "itemspane.h"

#include <oleacc.h>

// All rectangles start in content coordinates; ClientRect subtracts the scroll, ScreenRect then
// maps through the view window.
struct PaneModel {
  PaneOptions options;
  std::vector<PaneEntry> entries;
  HWND view = nullptr;
  int scroll = 0;  // content rows above the view's top edge
  // Index of the highlighted entry, or -1; only item entries, never headers, are selected.
  int selected = -1;
  // Updated with Interlocked calls because accessibility objects may be used and released on
  // threads other than the view's.
  volatile LONG requests = 0;
  volatile LONG live = 0;
  volatile LONG providerThread = 0;

  // Example: an entry at content top 52 with scroll 30 is drawn at client top 22.
  RECT ClientRect(int i) const {
    RECT rc = entries[i].rc;
    OffsetRect(&rc, 0, -scroll);
    return rc;
  }
  RECT ScreenRect(int i) const {
    RECT rc = ClientRect(i);
    MapWindowPoints(view, HWND_DESKTOP, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
  }
  // Skips the 22 pixels Paint uses for the icon square and caps the label at 160 pixels: an entry
  // from screen x 100 to 500 gives a label from 122 to 282.
  RECT LabelScreenRect(int i) const {
    RECT rc = ScreenRect(i);
    rc.left += 22;
    if (rc.right > rc.left + 160) rc.right = rc.left + 160;
    return rc;
  }
  // Returns the first entry in order whose screen rectangle holds pt, or -1.
  int EntryAtScreen(POINT pt) const {
    for (size_t i = 0; i < entries.size(); ++i) {
      const RECT rc = ScreenRect(static_cast<int>(i));
      if (PtInRect(&rc, pt)) return static_cast<int>(i);
    }
    return -1;
  }
};

namespace {

const char kViewClass[] = "DirectUIHWND";
const LONG kRoleGrouping = 20, kRoleStaticText = 41;

BSTR Bstr(const std::string& s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  // The count from the first call includes the terminator; a failed conversion leaves a
  // one-character zero buffer, so the result is an empty string.
  std::wstring w(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
  return SysAllocString(w.c_str());
}

void SetI4(VARIANT* v, LONG value) {
  VariantInit(v);
  v->vt = VT_I4;
  v->lVal = value;
}

void SetRect(const RECT& rc, LONG* x, LONG* y, LONG* cx, LONG* cy) {
  *x = rc.left;
  *y = rc.top;
  *cx = rc.right - rc.left;
  *cy = rc.bottom - rc.top;
}

// One accessibility object of the view: the view itself (a list), an entry
// (a list item or a group header) or an item's label (text).
class PaneObject : public IAccessible {
 public:
  enum Kind { kView, kEntry, kLabel };
  // Every constructed object counts in the model's live total until its destructor runs.
  PaneObject(std::shared_ptr<PaneModel> model, Kind kind, int index) : m_(std::move(model)), kind_(kind), index_(index) {
    InterlockedIncrement(&m_->live);
  }
  virtual ~PaneObject() { InterlockedDecrement(&m_->live); }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // All three interfaces are answered with the same pointer.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IAccessible) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG n = InterlockedDecrement(&refs_);
    // refs_ starts at 1, so a freshly created object already carries the reference its caller
    // hands out or releases.
    if (n == 0) delete this;
    return n;
  }
  // IDispatch: not offered.
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  STDMETHODIMP get_accParent(IDispatch** parent) override {
    *parent = nullptr;
    // The view object reports no parent.
    if (kind_ == kView) return S_FALSE;
    *parent = new PaneObject(m_, kind_ == kLabel ? kEntry : kView, kind_ == kLabel ? index_ : -1);
    return S_OK;
  }
  STDMETHODIMP get_accChildCount(LONG* count) override {
    *count = kind_ == kView ? static_cast<LONG>(m_->entries.size()) : HasLabel() ? 1 : 0;
    return S_OK;
  }
  STDMETHODIMP get_accChild(VARIANT child, IDispatch** out) override {
    *out = nullptr;
    if (child.vt != VT_I4) return E_INVALIDARG;
    // Only with fullObjects does the view hand out entry objects, for child ids 1 to N; otherwise
    // S_FALSE tells the client the child is a simple element of the view.
    if (kind_ == kView && m_->options.fullObjects && child.lVal >= 1 &&
        child.lVal <= static_cast<LONG>(m_->entries.size())) {
      *out = new PaneObject(m_, kEntry, child.lVal - 1);
      return S_OK;
    }
    if (HasLabel() && child.lVal == 1) {
      *out = new PaneObject(m_, kLabel, index_);
      return S_OK;
    }
    return S_FALSE;
  }
  STDMETHODIMP get_accName(VARIANT child, BSTR* name) override {
    // For entries and labels Index ignores the child id, so a label's name is its entry's text.
    const int i = Index(child);
    *name = Bstr(i < 0 ? "Items View" : m_->entries[i].text);
    return S_OK;
  }
  STDMETHODIMP get_accValue(VARIANT, BSTR* v) override {
    *v = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP get_accDescription(VARIANT, BSTR* v) override {
    *v = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP get_accRole(VARIANT child, VARIANT* role) override {
    if (child.vt != VT_I4) return E_INVALIDARG;
    if (kind_ == kLabel) {
      SetI4(role, kRoleStaticText);
      return S_OK;
    }
    const int i = Index(child);
    // Child id 0 on the view gives the list role; child id k gives entry k - 1 as a group or a
    // list item.
    SetI4(role, i < 0 ? ROLE_SYSTEM_LIST : m_->entries[i].header ? kRoleGrouping : ROLE_SYSTEM_LISTITEM);
    return S_OK;
  }
  STDMETHODIMP get_accState(VARIANT, VARIANT* state) override {
    // Every object reports only focusable; selection in the model is not reflected here.
    SetI4(state, STATE_SYSTEM_FOCUSABLE);
    return S_OK;
  }
  STDMETHODIMP get_accHelp(VARIANT, BSTR* v) override {
    *v = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    *file = nullptr;
    *topic = 0;
    return S_FALSE;
  }
  STDMETHODIMP get_accKeyboardShortcut(VARIANT, BSTR* v) override {
    *v = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP get_accFocus(VARIANT* v) override {
    VariantInit(v);
    return S_FALSE;
  }
  STDMETHODIMP get_accSelection(VARIANT* v) override {
    VariantInit(v);
    return S_FALSE;
  }
  STDMETHODIMP get_accDefaultAction(VARIANT, BSTR* v) override {
    *v = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP accSelect(LONG, VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP accLocation(LONG* x, LONG* y, LONG* cx, LONG* cy, VARIANT child) override {
    if (child.vt != VT_I4) return E_INVALIDARG;
    if (kind_ == kLabel) {
      SetRect(m_->LabelScreenRect(index_), x, y, cx, cy);
      return S_OK;
    }
    const int i = Index(child);
    if (i >= 0) {
      SetRect(m_->ScreenRect(i), x, y, cx, cy);
      return S_OK;
    }
    // The view itself reports its whole window rectangle in screen coordinates.
    RECT rc;
    GetWindowRect(m_->view, &rc);
    SetRect(rc, x, y, cx, cy);
    return S_OK;
  }
  STDMETHODIMP accNavigate(LONG, VARIANT, VARIANT* end) override {
    VariantInit(end);
    return E_NOTIMPL;
  }
  STDMETHODIMP accHitTest(LONG x, LONG y, VARIANT* out) override {
    VariantInit(out);
    const POINT pt = {x, y};
    if (kind_ == kView) {
      RECT client;
      GetClientRect(m_->view, &client);
      MapWindowPoints(m_->view, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
      // Points outside the view's client area are not the view's.
      if (!PtInRect(&client, pt)) return S_FALSE;
      const int i = m_->EntryAtScreen(pt);
      // A point on an entry gives an entry object with fullObjects, else child id i + 1; empty
      // space inside the client gives CHILDID_SELF.
      if (i >= 0 && m_->options.fullObjects) {
        out->vt = VT_DISPATCH;
        out->pdispVal = new PaneObject(m_, kEntry, i);
      } else {
        SetI4(out, i >= 0 ? i + 1 : CHILDID_SELF);
      }
      return S_OK;
    }
    // An entry or label first checks the point against its own rectangle.
    const RECT rc = kind_ == kLabel ? m_->LabelScreenRect(index_) : m_->ScreenRect(index_);
    if (!PtInRect(&rc, pt)) return S_FALSE;
    const RECT label = m_->LabelScreenRect(index_);
    // For a label HasLabel is false, so a hit inside it always answers CHILDID_SELF.
    if (HasLabel() && PtInRect(&label, pt)) {
      out->vt = VT_DISPATCH;
      out->pdispVal = new PaneObject(m_, kLabel, index_);
    } else {
      SetI4(out, CHILDID_SELF);
    }
    return S_OK;
  }
  STDMETHODIMP accDoDefaultAction(VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // The entry a child id names: the object's own entry, or a simple child
  // of the view's object; -1 for the view itself.
  int Index(const VARIANT& child) const {
    // Objects other than the view always stand for their own entry.
    if (kind_ != kView) return index_;
    if (child.vt == VT_I4 && child.lVal >= 1 && child.lVal <= static_cast<LONG>(m_->entries.size()))
      return child.lVal - 1;
    return -1;
  }
  // Entry objects exist only with fullObjects, since only get_accChild, accHitTest and a label's
  // get_accParent create them; headers never get a label.
  bool HasLabel() const { return kind_ == kEntry && m_->options.textChild && !m_->entries[index_].header; }

  std::shared_ptr<PaneModel> m_;
  Kind kind_;
  int index_;
  volatile LONG refs_ = 1;
};

// The parent handles every message by default and contributes only its class and geometry.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

ItemsPane::~ItemsPane() {
  // Clears the slot ViewProc reads, so later messages get default handling and WM_GETOBJECT gets
  // the system's default object.
  if (view_ != nullptr) SetWindowLongPtrA(view_, 0, 0);
}

// Replaces the model first; on failure the pane keeps the new model and whatever windows were
// created.
bool ItemsPane::Create(HWND host, const RECT& rc, const PaneOptions& options) {
  model_ = std::make_shared<PaneModel>();
  model_->options = options;
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ParentProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = options.parentClass;
  RegisterClassA(&wc);  // fails harmlessly when registered before
  // The view class reuses wc with one extra pointer-sized slot for the owning ItemsPane; the
  // parent class was registered without it.
  wc.lpfnWndProc = ViewProc;
  wc.cbWndExtra = sizeof(void*);
  wc.lpszClassName = kViewClass;
  RegisterClassA(&wc);
  parent_ = CreateWindowExA(0, options.parentClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rc.left, rc.top,
                            rc.right - rc.left, rc.bottom - rc.top, host, nullptr, instance, nullptr);
  if (parent_ == nullptr) return false;
  // Passing this as the create parameter lets ViewProc store the pane at WM_NCCREATE.
  view_ = CreateWindowExA(0, kViewClass, "Items View", WS_CHILD | WS_VISIBLE, 0, 0, rc.right - rc.left,
                          rc.bottom - rc.top, parent_, nullptr, instance, this);
  model_->view = view_;
  return view_ != nullptr;
}

void ItemsPane::SetEntries(const std::vector<PaneEntry>& entries) {
  model_->entries = entries;
  // New entries start unscrolled.
  model_->scroll = 0;
  InvalidateRect(view_, nullptr, TRUE);
}

std::vector<PaneEntry> ItemsPane::Rows(const std::vector<std::string>& names, const char* header, int width,
                                       int height) {
  std::vector<PaneEntry> rows;
  // Example with height 22 and a header: header {4, 4, width - 4, 26}, a 4-pixel gap, then items
  // {12, 30, width - 12, 52}, {12, 52, width - 12, 74}; with no header items start at y 4.
  int y = 4;
  if (header != nullptr) {
    rows.push_back(PaneEntry{header, RECT{4, y, width - 4, y + height}, true});
    y += height + 4;
  }
  for (const std::string& name : names) {
    rows.push_back(PaneEntry{name, RECT{12, y, width - 12, y + height}, false});
    y += height;
  }
  return rows;
}

int ItemsPane::EntryAt(POINT client) const {
  for (size_t i = 0; i < model_->entries.size(); ++i) {
    const RECT rc = model_->ClientRect(static_cast<int>(i));
    if (PtInRect(&rc, client)) return static_cast<int>(i);
  }
  return -1;
}

RECT ItemsPane::EntryScreenRect(int i) const { return model_->ScreenRect(i); }
RECT ItemsPane::LabelScreenRect(int i) const { return model_->LabelScreenRect(i); }

void ItemsPane::EnsureVisible(int i) {
  RECT client;
  GetClientRect(view_, &client);
  const RECT& rc = model_->entries[i].rc;
  // Scrolls the least needed: an entry above the top is aligned to the top, one below the bottom
  // to the bottom, e.g. client bottom 500 and entry bottom 620 give scroll 120.
  if (rc.top - model_->scroll < 0) model_->scroll = rc.top;
  if (rc.bottom - model_->scroll > client.bottom) model_->scroll = rc.bottom - client.bottom;
  InvalidateRect(view_, nullptr, TRUE);
  // Repaints at once, so rectangles read or pixels captured right after match the new scroll.
  UpdateWindow(view_);
}

void ItemsPane::Move(const RECT& rc) {
  MoveWindow(parent_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
  // The view always fills the parent from its origin.
  MoveWindow(view_, 0, 0, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

long ItemsPane::ObjectRequests() const { return model_->requests; }
long ItemsPane::LiveObjects() const { return model_->live; }
DWORD ItemsPane::ProviderThread() const { return static_cast<DWORD>(model_->providerThread); }

void ItemsPane::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(view_, &ps);
  RECT client;
  GetClientRect(view_, &client);
  // Paint covers the whole client white, which is why WM_ERASEBKGND is reported as handled without
  // erasing.
  FillRect(dc, &client, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  HBRUSH selection = CreateSolidBrush(RGB(204, 232, 255));
  HBRUSH icon = CreateSolidBrush(RGB(70, 130, 180));
  HPEN rule = CreatePen(PS_SOLID, 1, RGB(160, 190, 220));
  for (size_t i = 0; i < model_->entries.size(); ++i) {
    const PaneEntry& e = model_->entries[i];
    RECT rc = model_->ClientRect(static_cast<int>(i));
    // Rows wholly outside the client area are skipped.
    if (rc.bottom < 0 || rc.top > client.bottom) continue;
    if (e.header) {
      SetTextColor(dc, RGB(30, 57, 145));
      RECT text = rc;
      text.left += 4;
      DrawTextA(dc, e.text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      HGDIOBJ old = SelectObject(dc, rule);
      // A header gets a horizontal rule at mid height from 90 pixels in to its right edge.
      MoveToEx(dc, rc.left + 90, (rc.top + rc.bottom) / 2, nullptr);
      LineTo(dc, rc.right, (rc.top + rc.bottom) / 2);
      SelectObject(dc, old);
      continue;
    }
    if (static_cast<int>(i) == model_->selected) FillRect(dc, &rc, selection);
    // A 14-pixel square icon, vertically centred, 3 to 17 pixels from the left; text starts at 22,
    // the same offset LabelScreenRect uses.
    RECT square = {rc.left + 3, rc.top + (rc.bottom - rc.top - 14) / 2, rc.left + 17, 0};
    square.bottom = square.top + 14;
    FillRect(dc, &square, icon);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT text = rc;
    text.left += 22;
    DrawTextA(dc, e.text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
  DeleteObject(selection);
  DeleteObject(icon);
  DeleteObject(rule);
  SelectObject(dc, oldFont);
  EndPaint(view_, &ps);
}

LRESULT CALLBACK ItemsPane::ViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    // Stores the ItemsPane passed to CreateWindowExA in slot 0; messages before this or after the
    // destructor clears it get default handling.
    SetWindowLongPtrA(hwnd, 0,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  ItemsPane* self = reinterpret_cast<ItemsPane*>(GetWindowLongPtrA(hwnd, 0));
  if (self == nullptr || self->model_ == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
  PaneModel& m = *self->model_;
  if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSEHOVER || msg == WM_MOUSELEAVE ||
      msg == WM_CAPTURECHANGED) {
    // onMouse sees each mouse message first; returning true skips the selection handling and
    // DefWindowProc.
    if (self->onMouse && self->onMouse(msg, wParam, lParam)) return 0;
    if (msg == WM_LBUTTONDOWN) {
      // Casting through short keeps negative coordinates, such as those delivered while the mouse
      // is captured, negative.
      const POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      const int i = self->EntryAt(pt);
      // Clicking a header or empty space clears the selection.
      m.selected = i >= 0 && !m.entries[i].header ? i : -1;
      InvalidateRect(hwnd, nullptr, FALSE);
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  switch (msg) {
    case WM_GETOBJECT:
      // Every request is counted and its thread recorded, including ones the view does not answer
      // itself.
      InterlockedIncrement(&m.requests);
      InterlockedExchange(&m.providerThread, static_cast<LONG>(GetCurrentThreadId()));
      // Only the client object id is served, and only when accessible is set; anything else goes
      // to DefWindowProc.
      if (m.options.accessible && static_cast<LONG>(lParam) == OBJID_CLIENT) {
        IAccessible* acc = new PaneObject(self->model_, PaneObject::kView, -1);
        const LRESULT r = LresultFromObject(IID_IAccessible, wParam, acc);
        // LresultFromObject holds its own reference, so the creator's reference is dropped here.
        acc->Release();
        return r;
      }
      break;
    case WM_PAINT:
      self->Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}
