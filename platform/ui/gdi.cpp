/*
 * Emulates GDI handles on top of wxWidgets. Brushes, fonts and bitmaps are GdiObj records in one
 * map, each keyed by its own address, which also serves as the handle; every lookup checks the
 * kind. Shared objects (stock brushes, system-colour brushes, fonts from FontHandle) are cached by
 * key and refused by DeleteObject, while created ones are freed through DeleteObject or their
 * owning CGdiObject. System icons are rasterised by a small supersampling Canvas, and resource
 * icons and bitmaps are decoded with the toolkit's image handlers. CDC keeps colours, mode and
 * font in DcImpl and draws on a wxPaintDC or on a lazily made offscreen memory context.
 */
#include "platform/ui/gdi.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/utils.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/dc_internal.h"
#include "platform/ui/resource.h"
#include "platform/ui/ui_internal.h"

namespace ui::detail {

// std::call_once makes registration happen once even when several threads decode images at the
// same time; LoadFile with wxBITMAP_TYPE_ANY needs the handlers in place.
void EnsureImageHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { wxInitAllImageHandlers(); });
}

namespace {

// GDI objects behind the handles. Objects the program makes are owned by their
// C++ wrappers (or freed by DeleteObject); shared ones live for the program.
enum class ObjKind { Brush, Font, Bitmap };
// The kind decides which fields matter: colour and nullBrush for brushes, font and lf for fonts,
// bitmap for bitmaps. A shared object is never erased by DeleteObject.
struct GdiObj {
  ObjKind kind;
  bool shared;
  COLORREF colour = 0;
  bool nullBrush = false;
  wxFont font;
  LOGFONTA lf{};
  wxBitmap bitmap;
};

// A function-local static, so the map exists on first use whatever the order of static
// initialisation. Erasing an entry destroys the object and makes its handle unknown to Lookup.
std::map<const void*, std::unique_ptr<GdiObj>>& Objects() {
  static std::map<const void*, std::unique_ptr<GdiObj>> objects;
  return objects;
}

// Gives null for an unknown handle and for a handle of another kind: a brush handle passed to
// FontOf yields null.
GdiObj* Lookup(const void* h, ObjKind kind) {
  auto& objs = Objects();
  auto it = objs.find(h);
  return it != objs.end() && it->second->kind == kind ? it->second.get() : nullptr;
}

// The map takes ownership, and the object's address becomes the handle returned.
void* Register(std::unique_ptr<GdiObj> obj) {
  void* h = obj.get();
  Objects()[h] = std::move(obj);
  return h;
}

// The handle of an icon is the address of its Icon record.
struct Icon {
  wxBitmap bitmap;
};

// Icons are never removed. The vector holds unique_ptrs, so addresses stay valid when it grows.
std::vector<std::unique_ptr<Icon>>& Icons() {
  static std::vector<std::unique_ptr<Icon>> icons;
  return icons;
}

// --- The system icons, drawn here so they look the same everywhere. ---------

struct Canvas {
  // Colour channels hold 0 to 255 as doubles and alpha holds 0 to 1, each indexed row-major as y *
  // size + x.
  int size;
  std::vector<double> r, g, b, a;
  explicit Canvas(int s) : size(s), r(s * s), g(s * s), b(s * s), a(s * s) {}
  // Paints colour where inside(x, y) holds, with 4 x 4 samples per pixel.
  template <class F>
  void Fill(COLORREF c, F&& inside) {
    // Each Fill composites one layer over the earlier ones. Example: on an empty pixel, 8 of 16
    // samples hit, so cov is 0.5, na is 0.5, the colour is v * 0.5 / 0.5 = v and alpha is 0.5. A
    // later full-coverage fill sets that pixel to its own colour with alpha 1.
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) ++hits;
        // Pixels no sample touches are skipped, so lower layers stay intact there.
        if (!hits) continue;
        double cov = hits / 16.0;
        size_t i = static_cast<size_t>(y * size + x);
        // na is the resulting alpha. The channels are kept unpremultiplied: new colour weighted by
        // coverage, old colour by its alpha times the uncovered part, then divided by na.
        double na = cov + a[i] * (1 - cov);
        auto mix = [&](std::vector<double>& ch, double v) {
          ch[i] = na > 0 ? (v * cov + ch[i] * a[i] * (1 - cov)) / na : 0;
        };
        mix(r, GetRValue(c));
        mix(g, GetGValue(c));
        mix(b, GetBValue(c));
        a[i] = na;
      }
    }
  }
  // Channels are rounded to bytes and alpha is scaled to 0 to 255 in an image with an alpha
  // channel.
  wxBitmap ToBitmap() const {
    wxImage img(size, size);
    img.InitAlpha();
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        size_t i = static_cast<size_t>(y * size + x);
        img.SetRGB(x, y, static_cast<unsigned char>(std::lround(r[i])), static_cast<unsigned char>(std::lround(g[i])),
                   static_cast<unsigned char>(std::lround(b[i])));
        img.SetAlpha(x, y, static_cast<unsigned char>(std::lround(a[i] * 255)));
      }
    return wxBitmap(img);
  }
};

bool InCircle(double x, double y, double cx, double cy, double rad) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
}
bool InRect(double x, double y, double l, double t, double rr, double bb) { return x >= l && x < rr && y >= t && y < bb; }
// Distance from a point to the segment (x1,y1)-(x2,y2) below w/2: a thick stroke.
bool OnStroke(double x, double y, double x1, double y1, double x2, double y2, double w) {
  double dx = x2 - x1, dy = y2 - y1;
  // t is where the point projects onto the segment. Clamping it to 0 to 1 measures to the nearest
  // end beyond the segment, which gives round caps. The squared distance is compared with (w/2)^2.
  double t = ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  double px = x1 + t * dx - x, py = y1 + t * dy - y;
  return px * px + py * py <= w * w / 4;
}
// A point is inside or on an edge when the three cross products never show both signs, so the
// corners may be given in either winding order.
bool InTriangle(double x, double y, double ax, double ay, double bx, double by, double cx, double cy) {
  auto side = [](double px, double py, double qx, double qy, double rx, double ry) {
    return (qx - px) * (ry - py) - (qy - py) * (rx - px);
  };
  double d1 = side(ax, ay, bx, by, x, y), d2 = side(bx, by, cx, cy, x, y), d3 = side(cx, cy, ax, ay, x, y);
  bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

// which is the icon id passed on by LoadIconA. Ids without a case of their own, such as 32512, get
// the default drawing.
wxBitmap DrawSystemIcon(int which) {
  Canvas c(32);
  const COLORREF white = RGB(255, 255, 255);
  switch (which) {
    case 32516: {  // information: a blue disc with a white "i"
      c.Fill(RGB(30, 90, 200), [](double x, double y) { return InCircle(x, y, 16, 16, 14.5); });
      c.Fill(white, [](double x, double y) { return InCircle(x, y, 16, 9, 2.2); });
      c.Fill(white, [](double x, double y) { return InRect(x, y, 14, 13, 18, 25); });
      break;
    }
    case 32515: {  // warning: a yellow triangle with a black "!"
      c.Fill(RGB(120, 90, 0), [](double x, double y) { return InTriangle(x, y, 16, 1, 31, 30, 1, 30); });
      c.Fill(RGB(250, 200, 30), [](double x, double y) { return InTriangle(x, y, 16, 3.5, 29, 28.8, 3, 28.8); });
      c.Fill(RGB(0, 0, 0), [](double x, double y) { return InRect(x, y, 14.5, 10, 17.5, 21); });
      c.Fill(RGB(0, 0, 0), [](double x, double y) { return InCircle(x, y, 16, 24.5, 1.8); });
      break;
    }
    case 32513: {  // error: a red disc with a white cross
      c.Fill(RGB(200, 30, 30), [](double x, double y) { return InCircle(x, y, 16, 16, 14.5); });
      c.Fill(white, [](double x, double y) {
        return OnStroke(x, y, 10, 10, 22, 22, 3.5) || OnStroke(x, y, 22, 10, 10, 22, 3.5);
      });
      break;
    }
    case 32514: {  // question: a blue disc with a white "?"
      c.Fill(RGB(30, 90, 200), [](double x, double y) { return InCircle(x, y, 16, 16, 14.5); });
      c.Fill(white, [](double x, double y) {
        double d = std::sqrt((x - 16) * (x - 16) + (y - 12) * (y - 12));
        // The hook of the question mark is a ring between radii 3.2 and 6.3 around (16, 12) with
        // its lower-left quarter cut away. The stem is the rectangle below it.
        bool arc = d >= 3.2 && d <= 6.3 && !(y > 12 && x < 16);
        return arc || InRect(x, y, 14.4, 16, 17.6, 20.5);
      });
      c.Fill(white, [](double x, double y) { return InCircle(x, y, 16, 24, 1.9); });
      break;
    }
    default: {  // the application: a plain window
      c.Fill(RGB(60, 60, 60), [](double x, double y) { return InRect(x, y, 3, 5, 29, 27); });
      c.Fill(RGB(40, 100, 200), [](double x, double y) { return InRect(x, y, 4, 6, 28, 10); });
      c.Fill(white, [](double x, double y) { return InRect(x, y, 4, 10, 28, 26); });
      break;
    }
  }
  return c.ToBitmap();
}

// On a decode failure it gives an invalid bitmap, and callers check IsOk.
wxBitmap LoadImageFile(const ResourceFile& f) {
  EnsureImageHandlers();
  wxMemoryInputStream in(f.data, f.size);
  wxImage img;
  if (!img.LoadFile(in, wxBITMAP_TYPE_ANY)) return wxBitmap();
  return wxBitmap(img);
}

}  // namespace

wxColour ToWxColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromWxColour(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }
// Follows COLOR_BTNFACE, so dialogs match the button face of GetSysColor.
wxColour DialogBackground() { return ToWxColour(GetSysColor(COLOR_BTNFACE)); }

// A null face counts as empty. An empty face is fixed only when the pitch-and-family byte has
// FIXED_PITCH in its low two bits and FF_MODERN in its family bits.
wxString MapFaceName(const char* face, BYTE pitchAndFamily) {
  std::string f = face ? face : "";
  // Fixed-pitch Gothic faces get the fixed IPA font; every other face (the
  // proportional Gothics, the dialog shell fonts, Latin faces) the proportional one.
  if (f == "ＭＳ ゴシック" || f == "MS Gothic" || f == "Terminal" || f == "Courier New" || f == "System" ||
      (f.empty() && (pitchAndFamily & 0x3) == FIXED_PITCH && (pitchAndFamily & 0xF0) == FF_MODERN))
    return "IPAGothic";
  return "IPAPGothic";
}

wxFont MakeFont(const char* face, int emPixels, int weight, bool italic, bool underline) {
  // A zero or negative size becomes 12 pixels. Example: 16 px gives 16 * 72 / 96 = 12 points, and
  // 12 px gives 9 points.
  if (emPixels <= 0) emPixels = 12;
  // Points at 96 dpi (fractional): the toolkit's own pixel sizing rounds to
  // whole points and makes fonts smaller than asked.
  wxFontInfo info(emPixels * 72.0 / 96.0);
  info.FaceName(MapFaceName(face)).Italic(italic).Underlined(underline);
  // Weights from 600 up are bold; below that the toolkit's default weight stays.
  if (weight >= 600) info.Bold();
  return wxFont(info);
}

wxFont MakeDialogFont(const char* face, int points, int weight, bool italic) {
  if (points <= 0) points = 9;
  // Points at 96 dpi, rounded as the platform does (MulDiv).
  int px = (points * 96 + 36) / 72;
  return MakeFont(face, px, weight, italic, false);
}

const wxFont& SystemFont() {
  // Built once, on first use, and kept for the program.
  static wxFont font = MakeFont("System", 16);
  return font;
}

// The width is the average letter width over the 52 letters, rounded: (w / 26 + 1) / 2. Example: w
// = 364 gives 364 / 26 = 14, then 15 / 2 = 7. The height is the font's character height. Results
// are cached by the native font description.
wxSize DialogBaseUnits(const wxFont& font) {
  // Measured once per font: every template read asks, and a measure needs a
  // drawing surface of its own. Templates are read on the user-interface thread only.
  static std::map<wxString, wxSize> measured;
  const wxString key = font.GetNativeFontInfoDesc();
  if (auto it = measured.find(key); it != measured.end()) return it->second;
  wxBitmap bmp(8, 8);
  wxMemoryDC dc(bmp);
  dc.SetFont(font);
  wxCoord w = 0, h = 0;
  dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h);
  const wxSize units((w / 26 + 1) / 2, dc.GetCharHeight());
  measured.emplace(key, units);
  return units;
}

HFONT FontHandle(const wxFont& font) {
  // One shared object per font description.
  static std::map<wxString, HFONT> byDesc;
  // The underline flag is appended to the key, so an underlined font and its plain twin get
  // separate handles.
  wxString key = font.GetNativeFontInfoDesc() + wxString::Format("|%d", font.GetUnderlined() ? 1 : 0);
  auto it = byDesc.find(key);
  if (it != byDesc.end()) return it->second;
  auto obj = std::make_unique<GdiObj>();
  obj->kind = ObjKind::Font;
  obj->shared = true;
  obj->font = font;
  HFONT h = static_cast<HFONT>(Register(std::move(obj)));
  byDesc[key] = h;
  return h;
}

const wxFont* FontOf(HFONT font) {
  GdiObj* o = Lookup(font, ObjKind::Font);
  return o ? &o->font : nullptr;
}

// An unknown or null handle counts as a null brush and reports the COLOR_BTNFACE colour. FillRect
// then paints nothing.
COLORREF BrushColour(HBRUSH brush, bool* isNull) {
  GdiObj* o = Lookup(brush, ObjKind::Brush);
  if (isNull) *isNull = !o || o->nullBrush;
  return o ? o->colour : GetSysColor(COLOR_BTNFACE);
}

const wxBitmap* BitmapOf(HBITMAP bitmap) {
  GdiObj* o = Lookup(bitmap, ObjKind::Bitmap);
  return o ? &o->bitmap : nullptr;
}

// A linear search over every icon ever made.
const wxBitmap* IconOf(HICON icon) {
  for (auto& i : Icons())
    if (reinterpret_cast<HICON>(i.get()) == icon) return &i->bitmap;
  return nullptr;
}

// Every call adds a new icon; LoadIconA caches its results so repeated loads reuse one.
HICON IconFromBitmap(const wxBitmap& bitmap) {
  Icons().push_back(std::make_unique<Icon>(Icon{bitmap}));
  return reinterpret_cast<HICON>(Icons().back().get());
}

// --- Device contexts. --------------------------------------------------------

MeasuringDc::MeasuringDc() : bitmap(8, 8), dc(bitmap) {}
MeasuringDc::~MeasuringDc() = default;

// A CPaintDC has set dc already and draws on the window. Any other context gets an 8 x 8 offscreen
// bitmap on first use, good for text metrics, with its drawing landing off screen.
wxDC* DcImpl::Dc() {
  if (dc) return dc;
  // A measuring context on a small bitmap: text metrics without a window.
  measureBitmap = std::make_unique<wxBitmap>(8, 8);
  memory = std::make_unique<wxMemoryDC>(*measureBitmap);
  dc = memory.get();
  return dc;
}

// Falls back to the system font when no font is selected or the selected handle is no longer
// registered.
const wxFont& DcImpl::Font() const {
  const wxFont* f = FontOf(font);
  return f ? *f : SystemFont();
}

}  // namespace ui::detail

using ui::detail::GdiObj;
using ui::detail::ObjKind;

// A fixed palette; any index without a case gives black.
COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_MENU: return RGB(240, 240, 240);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(51, 153, 255);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_HOTLIGHT: return RGB(0, 102, 204);
    default: return RGB(0, 0, 0);
  }
}

namespace {
// Keys 0 to 5 are the stock brushes and 1000 plus an index are system-colour brushes. The colour
// given on a key's first call is kept for the program.
HBRUSH SharedBrush(int key, COLORREF colour, bool nullBrush = false) {
  static std::map<int, HBRUSH> brushes;
  auto it = brushes.find(key);
  if (it != brushes.end()) return it->second;
  auto obj = std::make_unique<GdiObj>();
  obj->kind = ObjKind::Brush;
  obj->shared = true;
  obj->colour = colour;
  obj->nullBrush = nullBrush;
  HBRUSH h = static_cast<HBRUSH>(ui::detail::Register(std::move(obj)));
  brushes[key] = h;
  return h;
}
}  // namespace

HBRUSH GetSysColorBrush(int index) { return SharedBrush(1000 + index, GetSysColor(index)); }

// Any other stock id, pens included, gives nullptr.
HGDIOBJ GetStockObject(int which) {
  switch (which) {
    case WHITE_BRUSH: return SharedBrush(0, RGB(255, 255, 255));
    case LTGRAY_BRUSH: return SharedBrush(1, RGB(192, 192, 192));
    case GRAY_BRUSH: return SharedBrush(2, RGB(128, 128, 128));
    case DKGRAY_BRUSH: return SharedBrush(3, RGB(64, 64, 64));
    case BLACK_BRUSH: return SharedBrush(4, RGB(0, 0, 0));
    case NULL_BRUSH: return SharedBrush(5, 0, true);
    case SYSTEM_FONT: return ui::detail::FontHandle(ui::detail::SystemFont());
    // MakeDialogFont builds a new wxFont on each call, but FontHandle's description key makes
    // every call return the same handle.
    case DEFAULT_GUI_FONT: return ui::detail::FontHandle(ui::detail::MakeDialogFont("MS Shell Dlg", 9));
    default: return nullptr;
  }
}

// Unknown and shared handles give FALSE and the object stays. Erasing the entry destroys the
// GdiObj.
BOOL DeleteObject(HGDIOBJ object) {
  auto& objs = ui::detail::Objects();
  auto it = objs.find(object);
  if (it == objs.end() || it->second->shared) return FALSE;
  objs.erase(it);
  return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto obj = std::make_unique<GdiObj>();
  obj->kind = ObjKind::Brush;
  obj->shared = false;
  obj->colour = colour;
  return static_cast<HBRUSH>(ui::detail::Register(std::move(obj)));
}

// Only an owning wrapper frees its object; wrappers from FromHandle just drop the handle.
CGdiObject::~CGdiObject() {
  if (m_owned) DeleteObject();
}

// A non-owning wrapper forgets its handle and returns FALSE; either way the wrapper is empty
// afterwards and may create again.
BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  BOOL r = m_owned ? ::DeleteObject(m_hObject) : FALSE;
  m_hObject = nullptr;
  m_owned = false;
  return r;
}

// The caller takes over the handle and must free it with ::DeleteObject.
HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  m_owned = false;
  return h;
}

namespace {
// The program's own font objects, so FromHandle gives back the object that made a handle.
std::map<void*, CFont*>& OwnFonts() {
  // Maps a handle to the CFont that created it.
  static std::map<void*, CFont*> fonts;
  return fonts;
}
}  // namespace

// The width, escapement and orientation arguments are ignored.
BOOL CFont::CreateFont(int height, int, int, int, int weight, BYTE italic, BYTE underline, BYTE strikeOut,
                       BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily,
                       const char* faceName) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfOutPrecision = outPrecision;
  lf.lfClipPrecision = clipPrecision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitchAndFamily;
  // Copies at most one byte less than the buffer; the last byte stays zero from lf{}, so a long
  // name is cut but still terminated.
  if (faceName) std::strncpy(lf.lfFaceName, faceName, sizeof lf.lfFaceName - 1);
  return CreateFontIndirect(&lf);
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* lf) {
  // Fails while the CFont already holds a handle, so it must be deleted before creating again.
  if (!lf || m_hObject) return FALSE;
  auto obj = std::make_unique<GdiObj>();
  obj->kind = ObjKind::Font;
  obj->shared = false;
  obj->lf = *lf;
  // The em is the character height; a cell height (positive) is close to it
  // for the IPA fonts, whose ascent and descent fill the em.
  int em = lf->lfHeight < 0 ? -lf->lfHeight : lf->lfHeight;
  obj->font = ui::detail::MakeFont(lf->lfFaceName, em, lf->lfWeight, lf->lfItalic != 0, lf->lfUnderline != 0);
  if (lf->lfStrikeOut) obj->font.SetStrikethrough(true);
  // MakeFont maps the face without the pitch-and-family byte. Mapping again with it lets an
  // unnamed fixed-pitch modern font get the fixed face.
  obj->font.SetFaceName(ui::detail::MapFaceName(lf->lfFaceName, lf->lfPitchAndFamily));
  m_hObject = ui::detail::Register(std::move(obj));
  m_owned = true;
  OwnFonts()[m_hObject] = this;
  return TRUE;
}

BOOL CFont::CreatePointFont(int tenths, const char* face, void*) {
  LOGFONTA lf{};
  // Converts tenths of a point to a negative pixel height at 96 dpi. Example: 90 gives 9000 / 720
  // = 12, so -12; 100 gives 9960 / 720 = 13, so -13.
  lf.lfHeight = -((tenths * 96 + 360) / 720);
  lf.lfWeight = FW_NORMAL;
  if (face) std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
  return CreateFontIndirect(&lf);
}

BOOL CFont::GetLogFont(LOGFONTA* lf) const {
  GdiObj* o = ui::detail::Lookup(m_hObject, ObjKind::Font);
  if (!o || !lf) return FALSE;
  *lf = o->lf;
  // Shared fonts carry no LOGFONT of their own, so only the height (negative pixel size) and the
  // bold or normal weight are filled; the rest is zero.
  if (o->shared) {
    *lf = LOGFONTA{};
    lf->lfHeight = -o->font.GetPixelSize().y;
    lf->lfWeight = o->font.GetWeight() >= wxFONTWEIGHT_BOLD ? FW_BOLD : FW_NORMAL;
  }
  return TRUE;
}

namespace {
// Wrappers handed out by FromHandle; kept per handle so repeated calls agree.
template <class T>
T* Wrapper(void* handle) {
  // One map per wrapper type, never emptied. A wrapper gets only m_hObject set, so repeated
  // FromHandle calls on one handle return the same object; a null handle gives null.
  static std::map<void*, std::unique_ptr<T>> wrappers;
  if (!handle) return nullptr;
  auto& w = wrappers[handle];
  if (!w) {
    w = std::make_unique<T>();
    w->m_hObject = handle;
  }
  return w.get();
}
}  // namespace

CFont::~CFont() {
  // Unregisters, so FromHandle stops giving back this object.
  if (m_hObject) OwnFonts().erase(m_hObject);
}

CFont* CFont::FromHandle(HFONT font) {
  // A handle that is not a registered font, including a deleted one, gives null.
  if (!ui::detail::FontOf(font)) return nullptr;
  auto it = OwnFonts().find(font);
  // Only while that object still holds the handle (DeleteObject lets it go).
  if (it != OwnFonts().end() && it->second->m_hObject == font) return it->second;
  return Wrapper<CFont>(font);
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
  // Fails while a handle is held, like CFont::CreateFontIndirect.
  if (m_hObject) return FALSE;
  m_hObject = ::CreateSolidBrush(colour);
  m_owned = true;
  return TRUE;
}

CBrush* CBrush::FromHandle(HBRUSH brush) { return brush ? Wrapper<CBrush>(brush) : nullptr; }

// Takes an integer resource id or a "#" followed by a decimal number; any other name gives
// nullptr. Each call decodes again and makes a new non-shared bitmap.
HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name) {
  UINT id = 0;
  if (IS_INTRESOURCE(name)) {
    id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
  } else if (name && name[0] == '#') {
    id = static_cast<UINT>(std::strtoul(name + 1, nullptr, 10));
  } else {
    return nullptr;
  }
  const ui::ResourceFile* f = ui::FindBitmapFile(id);
  if (!f) return nullptr;
  wxBitmap bmp = ui::detail::LoadImageFile(*f);
  if (!bmp.IsOk()) return nullptr;
  auto obj = std::make_unique<GdiObj>();
  obj->kind = ObjKind::Bitmap;
  obj->shared = false;
  obj->bitmap = bmp;
  return static_cast<HBITMAP>(ui::detail::Register(std::move(obj)));
}

BOOL CBitmap::LoadBitmap(UINT id) {
  if (m_hObject) return FALSE;
  m_hObject = LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
  // Ownership is taken only when the load succeeds, so a failed load leaves the object empty.
  m_owned = m_hObject != nullptr;
  return m_owned ? TRUE : FALSE;
}

int CBitmap::GetBitmap(BITMAP* info) const {
  const wxBitmap* b = ui::detail::BitmapOf(static_cast<HBITMAP>(m_hObject));
  if (!b || !info) return 0;
  *info = BITMAP{0, b->GetWidth(), b->GetHeight(), b->GetWidth() * 4, 1, static_cast<WORD>(b->GetDepth()), nullptr};
  return static_cast<int>(sizeof(BITMAP));
}

HICON LoadIconA(HINSTANCE module, LPCSTR name) {
  UINT id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
  if (!IS_INTRESOURCE(name)) {
    if (!name || name[0] != '#') return nullptr;
    id = static_cast<UINT>(std::strtoul(name + 1, nullptr, 10));
  }
  // The key separates system icons (null module) from the program's icons of the same id. Failures
  // are not cached, so a missing icon is searched again on every call.
  static std::map<std::pair<bool, UINT>, HICON> cache;
  auto key = std::make_pair(module == nullptr, id);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  wxBitmap bmp;
  if (!module) {
    // System icons exist only for ids 32512 through 32516.
    if (id < 32512 || id > 32516) return nullptr;
    bmp = ui::detail::DrawSystemIcon(static_cast<int>(id));
  } else {
    const ui::ResourceFile* f = ui::FindIconFile(id);
    if (!f) return nullptr;
    bmp = ui::detail::LoadImageFile(*f);
    if (!bmp.IsOk()) return nullptr;
  }
  HICON h = ui::detail::IconFromBitmap(bmp);
  cache[key] = h;
  return h;
}

// Icons live for the program; this only reports whether the handle is known.
BOOL DestroyIcon(HICON icon) { return ui::detail::IconOf(icon) ? TRUE : FALSE; }

namespace {
struct CursorObj {
  int which;
};
// Cursor handles are the addresses of these four objects; the current cursor starts as the arrow.
CursorObj g_arrow{0}, g_wait{1}, g_ibeam{2}, g_hand{3};
HCURSOR g_current = reinterpret_cast<HCURSOR>(&g_arrow);
}  // namespace

// Names are compared by pointer, so any other name, IDC_ARROW included, gives the arrow.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
  if (name == IDC_WAIT) return reinterpret_cast<HCURSOR>(&g_wait);
  if (name == IDC_IBEAM) return reinterpret_cast<HCURSOR>(&g_ibeam);
  if (name == IDC_HAND) return reinterpret_cast<HCURSOR>(&g_hand);
  return reinterpret_cast<HCURSOR>(&g_arrow);
}

// Only the wait cursor changes the toolkit cursor. Every other one, ibeam and hand included,
// restores the default. The previous handle is returned.
HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_current;
  g_current = cursor;
  auto* c = reinterpret_cast<CursorObj*>(cursor);
  if (c == &g_wait) {
    wxSetCursor(wxCursor(wxCURSOR_WAIT));
  } else {
    wxSetCursor(wxNullCursor);
  }
  return old;
}

// The busy cursor lasts for the object's life unless Restore ends it sooner; Restore ends it only
// while the toolkit reports busy.
CWaitCursor::CWaitCursor() { wxBeginBusyCursor(); }
CWaitCursor::~CWaitCursor() { Restore(); }
void CWaitCursor::Restore() {
  if (wxIsBusy()) wxEndBusyCursor();
}

// --- CDC ----------------------------------------------------------------------

CDC::CDC() : m_impl(std::make_unique<ui::detail::DcImpl>()) { m_hDC = reinterpret_cast<HDC>(this); }
CDC::~CDC() = default;

CDC* CDC::FromHandle(HDC dc) { return reinterpret_cast<CDC*>(dc); }

// Besides the colour, records that the caller chose one.
COLORREF CDC::SetTextColor(COLORREF colour) {
  COLORREF old = m_impl->text;
  m_impl->text = colour;
  m_impl->textSet = true;
  return old;
}
COLORREF CDC::GetTextColor() const { return m_impl->text; }
COLORREF CDC::SetBkColor(COLORREF colour) {
  COLORREF old = m_impl->bk;
  m_impl->bk = colour;
  m_impl->bkSet = true;
  return old;
}
COLORREF CDC::GetBkColor() const { return m_impl->bk; }
int CDC::SetBkMode(int mode) {
  int old = m_impl->bkMode;
  m_impl->bkMode = mode;
  return old;
}
int CDC::GetBkMode() const { return m_impl->bkMode; }

// A null or unregistered font leaves the current one selected. The previous font comes back as a
// CFont, or the system font's wrapper when none was selected.
CFont* CDC::SelectObject(CFont* font) {
  HFONT old = m_impl->font;
  if (font && ui::detail::FontOf(static_cast<HFONT>(*font))) m_impl->font = *font;
  return old ? CFont::FromHandle(old) : CFont::FromHandle(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
}

// Only font handles are taken; anything else changes nothing, yet the current font is still
// returned.
HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
  HFONT old = m_impl->font;
  if (ui::detail::FontOf(static_cast<HFONT>(object))) m_impl->font = static_cast<HFONT>(object);
  return old;
}

BOOL CDC::GetTextMetrics(TEXTMETRICA* tm) const {
  if (!tm) return FALSE;
  wxDC* dc = m_impl->Dc();
  dc->SetFont(m_impl->Font());
  wxFontMetrics fm = dc->GetFontMetrics();
  wxCoord xw = 0, xh = 0;
  dc->GetTextExtent("x", &xw, &xh);
  wxCoord ww = 0, wh = 0;
  dc->GetTextExtent(wxString::FromUTF8("\xE3\x81\x82"), &ww, &wh);  // a full-width character
  *tm = TEXTMETRICA{fm.height, fm.ascent, fm.descent, fm.internalLeading, fm.externalLeading, xw,
                    ww > xw ? ww : xw, m_impl->Font().GetWeight() >= wxFONTWEIGHT_BOLD ? FW_BOLD : FW_NORMAL};
  return TRUE;
}

CSize CDC::GetTextExtent(const char* text, int length) const {
  wxDC* dc = m_impl->Dc();
  dc->SetFont(m_impl->Font());
  wxCoord w = 0, h = 0;
  dc->GetTextExtent(ui::detail::ToWx(CString(text, length)), &w, &h);
  return CSize(w, h);
}

int CDC::DrawText(const char* text, int length, LPRECT rect, UINT format) {
  if (!rect) return 0;
  // A negative length means the text runs to its terminating zero; a null rectangle returns 0
  // before anything is drawn.
  if (length < 0) length = text ? static_cast<int>(std::strlen(text)) : 0;
  return m_impl->DrawText(ui::detail::ToWx(CString(text, length)), rect, format);
}

BOOL CDC::TextOut(int x, int y, const char* text, int length) {
  // A 10000-pixel box from (x, y), so single-line, unclipped text is never cut.
  RECT r{x, y, x + 10000, y + 10000};
  m_impl->DrawText(ui::detail::ToWx(CString(text, length)), &r, DT_NOCLIP | DT_SINGLELINE | DT_NOPREFIX);
  return TRUE;
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
  FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, colour);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
  // Empty or inverted sizes paint nothing. The transparent pen keeps the fill exactly cx by cy.
  if (cx <= 0 || cy <= 0) return;
  wxDC* dc = m_impl->Dc();
  wxColour c = ui::detail::ToWxColour(colour);
  dc->SetPen(*wxTRANSPARENT_PEN);
  dc->SetBrush(wxBrush(c));
  dc->DrawRectangle(x, y, cx, cy);
  m_impl->bk = colour;  // as the platform's FillSolidRect leaves it
}

void CDC::FillRect(LPCRECT rect, CBrush* brush) {
  bool isNull = false;
  COLORREF c = ui::detail::BrushColour(brush ? static_cast<HBRUSH>(*brush) : nullptr, &isNull);
  // A null or unknown brush paints nothing. Unlike FillSolidRect, FillRect restores the background
  // colour afterwards.
  if (isNull) return;
  COLORREF keep = m_impl->bk;
  FillSolidRect(rect, c);
  m_impl->bk = keep;
}

// Top and left edges stop one pixel short, and the right and bottom edges run full length, so the
// bottom-right corner takes bottomRight. Example: a 10 x 5 box at (0, 0) gets a top row x 0 to 8
// and left column y 0 to 3 in topLeft, and a right column x 9 (y 0 to 4) and bottom row y 4 (x 0
// to 9) in bottomRight.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  COLORREF keep = m_impl->bk;
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
  FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
  m_impl->bk = keep;
}

void CDC::Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight) {
  Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  const wxBitmap* b = ui::detail::IconOf(icon);
  if (!b) return FALSE;
  // Drawn with its mask or alpha, so transparent pixels leave the background.
  m_impl->Dc()->DrawBitmap(*b, x, y, true);
  return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) {
  // Without a window or toolkit window, no paint context is made and drawing falls back to the
  // offscreen context of Dc().
  if (wnd && wnd->GetWxWindow()) {
    m_impl->owned = std::make_unique<wxPaintDC>(wnd->GetWxWindow());
    m_impl->dc = m_impl->owned.get();
  }
}
CPaintDC::~CPaintDC() = default;

// Sets no window surface, so its drawing goes to the offscreen context that Dc() makes.
CClientDC::CClientDC(CWnd*) {}
CClientDC::~CClientDC() = default;
