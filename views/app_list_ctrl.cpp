#include "views/app_list_ctrl.h"

#include <wx/bmpbndl.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <algorithm>

#include "platform/list_rows_wx.h"
#include "text/format.h"
#include "text/isolated_text.h"
#include "views/list_logic.h"

namespace pivra {

namespace {

wxString Wx(const std::string& s) {
    return wxString::FromUTF8(s.data(), s.size());
}

const wxColour kUnsignedColour(255, 51, 102);

wxColour Rgb(const uint8_t (&rgb)[3]) {
    return wxColour(rgb[0], rgb[1], rgb[2]);
}

unsigned ColumnCount() {
    return kListColumnCount + AddedListColumns().size();
}

}  // namespace

class AppListModel : public wxDataViewVirtualListModel {
  public:
    // The rows are the records of `shown`, read by index when the control draws them, so a
    // rebuild costs no more than telling the control the new row count.
    void SetRows(const RecordList* shown) {
        static const RecordList kNone;
        rows_ = shown != nullptr ? shown : &kNone;
        // Keep the bitmaps of icons still shown; drop the rest with their images.
        std::unordered_map<const IconImage*, Cached> kept;
        if (!bitmaps_.empty()) {
            for (const AppRecord& r : *rows_) {
                const IconImage* key = r.Facts.IconImage.get();
                if (key == nullptr) continue;
                auto it = bitmaps_.find(key);
                if (it != bitmaps_.end()) kept.emplace(key, it->second);
            }
        }
        bitmaps_ = std::move(kept);
        Reset(static_cast<unsigned>(rows_->size()));
    }

    std::size_t Count() const { return rows_->size(); }

    std::string Cell(std::size_t row, unsigned col) const {
        return ListCellText((*rows_)[row], col, german_);
    }

    const std::string& Path(std::size_t row) const { return (*rows_)[row].Facts.FullPath; }

    RowStyle Style(std::size_t row) const { return RowStyleOf((*rows_)[row]); }

    bool ProblemCell(std::size_t row, unsigned col) const {
        return IsListProblemCell((*rows_)[row], col);
    }

    // An update on offer: worth a look, not an alarm.
    bool QuietCell(std::size_t row, unsigned col) const {
        const auto fact = AddedFactOfColumn(col);
        return fact && *fact == AddedFact::UpdateStatus && HasUpdateAvailable((*rows_)[row]);
    }

    void SetGerman(bool german) { german_ = german; }

    unsigned GetColumnCount() const override { return ColumnCount(); }
    wxString GetColumnType(unsigned col) const override {
        return col == 0 ? "wxDataViewIconText" : "string";
    }

    void GetValueByRow(wxVariant& variant, unsigned row, unsigned col) const override {
        if (row >= Count() || col >= ColumnCount()) return;
        if (col == 0) {
            wxDataViewIconText value(Wx(Cell(row, 0)), BitmapFor((*rows_)[row].Facts.IconImage));
            variant << value;
        } else {
            variant = Wx(Cell(row, col));
        }
    }

    bool GetAttrByRow(unsigned row, unsigned col, wxDataViewItemAttr& attr) const override {
        if (row >= Count()) return false;
        const RowStyle style = Style(row);
        // Signature problems stand apart from clean and from unsigned rows: their own
        // background and text across the row, bold where the problem is named.
        if (style == RowStyle::Problem) {
            attr.SetBackgroundColour(Rgb(AppListCtrl::kMarkedBackground));
            attr.SetColour(Rgb(AppListCtrl::kMarkedText));
            if (ProblemCell(row, col)) attr.SetBold(true);
            return true;
        }
        bool set = false;
        if (style == RowStyle::Unsigned) {
            attr.SetColour(kUnsignedColour);
            set = true;
        } else if (style == RowStyle::Warning) {
            attr.SetColour(wxColour(kProblemRed, kProblemGreen, kProblemBlue));
            set = true;
        }
        if (ProblemCell(row, col) || QuietCell(row, col)) {
            attr.SetBold(true);
            set = true;
        }
        if (alternateBackground_.IsOk() && row % 2 == 1) {
            attr.SetBackgroundColour(alternateBackground_);
            set = true;
        }
        return set;
    }

    // Every second row gets this background; an invalid colour leaves the rows to the toolkit.
    void SetAlternateBackground(const wxColour& colour) { alternateBackground_ = colour; }

    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

  private:
    struct Cached {
        IconHandle image;  // keeps the pointer key valid
        wxBitmapBundle bitmap;
    };

    wxBitmapBundle BitmapFor(const IconHandle& icon) const {
        if (!icon || icon->width <= 0 || icon->height <= 0 ||
            icon->rgba.size() != static_cast<std::size_t>(icon->width) * icon->height * 4) {
            return Blank();
        }
        auto it = bitmaps_.find(icon.get());
        if (it != bitmaps_.end()) return it->second.bitmap;
        const wxBitmap normal = ToBitmap(icon->rgba, icon->width, icon->height);
        // Where the icon service drew the icon at twice the size, high-density screens take
        // that one (the icon keeps its size in points).
        wxBitmapBundle bundle =
            icon->rgba2x.size() == icon->rgba.size() * 4
                ? wxBitmapBundle::FromBitmaps(
                      normal, ToBitmap(icon->rgba2x, icon->width * 2, icon->height * 2))
                : wxBitmapBundle(normal);
        bitmaps_.emplace(icon.get(), Cached{icon, bundle});
        return bundle;
    }

    // `rgba` holds width x height pixels.
    static wxBitmap ToBitmap(const std::vector<uint8_t>& rgba, int width, int height) {
        wxImage image(width, height);
        image.InitAlpha();
        unsigned char* rgb = image.GetData();
        unsigned char* alpha = image.GetAlpha();
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        for (std::size_t i = 0; i < pixels; ++i) {
            rgb[i * 3] = rgba[i * 4];
            rgb[i * 3 + 1] = rgba[i * 4 + 1];
            rgb[i * 3 + 2] = rgba[i * 4 + 2];
            alpha[i] = rgba[i * 4 + 3];
        }
        return wxBitmap(image, 32);
    }

    // Rows without an icon show a clear image of the icon's size. GTK sizes the icon cell from
    // the rows it measured when the list was first drawn and never again for fixed-width
    // columns, so an icon-less first screen would leave no room for icons further down.
    static wxBitmapBundle Blank() {
        static const wxBitmapBundle blank = [] {
            wxImage image(kIconSide, kIconSide);
            image.InitAlpha();
            std::fill_n(image.GetAlpha(), kIconSide * kIconSide, 0);
            return wxBitmapBundle(wxBitmap(image, 32));
        }();
        return blank;
    }

    static constexpr int kIconSide = 24;
    const RecordList* rows_ = nullptr;
    bool german_ = false;
    wxColour alternateBackground_;
    mutable std::unordered_map<const IconImage*, Cached> bitmaps_;
};

namespace {

// The added columns from the left: the table's order, the long feed address last.
std::vector<int> AddedColumnsFromTheLeft() {
    std::vector<int> columns;
    const auto added = AddedListColumns();
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (added[i] != AddedFact::UpdateFeedURL)
            columns.push_back(kListColumnCount + static_cast<int>(i));
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (added[i] == AddedFact::UpdateFeedURL)
            columns.push_back(kListColumnCount + static_cast<int>(i));
    }
    return columns;
}

// Room a header needs beside its title: the toolkit's padding and the resize grip.
constexpr int kTitlePadding = 28;

}  // namespace

AppListCtrl::AppListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                         const std::vector<std::string>& titles)
    : wxDataViewCtrl(parent, id, pos, size, wxDV_SINGLE | wxDV_ROW_LINES),
      model_(new AppListModel) {
    model_->SetRows(nullptr);
    AssociateModel(model_.get());
    const int count = static_cast<int>(ColumnCount());
    columns_.assign(static_cast<std::size_t>(count), nullptr);
    setWidths_.assign(static_cast<std::size_t>(count), 0);
    titleWidths_.assign(static_cast<std::size_t>(count), 0);
    auto title = [&titles](int column) {
        return column < static_cast<int>(titles.size())
                   ? Wx(titles[static_cast<std::size_t>(column)])
                   : wxString();
    };
    // Clickable headers report the click; the program sorts on its own.
    columns_[0] = AppendIconTextColumn(title(0), 0, wxDATAVIEW_CELL_INERT, ProgramWidth(0),
                                       wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    // Long names end in an ellipsis rather than losing their middle.
    columns_[0]->GetRenderer()->EnableEllipsize(wxELLIPSIZE_END);
    for (const int column : AddedColumnsFromTheLeft()) {
        wxDataViewColumn* added = AppendTextColumn(
            title(column), static_cast<unsigned>(column), wxDATAVIEW_CELL_INERT,
            ProgramWidth(column), wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE | wxDATAVIEW_COL_HIDDEN);
        added->GetRenderer()->EnableEllipsize(wxELLIPSIZE_END);
        columns_[static_cast<std::size_t>(column)] = added;
    }
    for (int column = 1; column < kListColumnCount; ++column) {
        columns_[static_cast<std::size_t>(column)] =
            AppendTextColumn(title(column), static_cast<unsigned>(column), wxDATAVIEW_CELL_INERT,
                             ProgramWidth(column), wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    }
    SetUniformRowHeight(*this, 32);
    TurnOffHorizontalScrolling(*this);
    if (!ToolkitDrawsAlternateRows()) {
        // The list's own background, a shade towards its text colour.
        const wxColour base = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX);
        const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT);
        auto mix = [](unsigned char a, unsigned char b) {
            return static_cast<unsigned char>((a * 92 + b * 8) / 100);
        };
        model_->SetAlternateBackground(wxColour(mix(base.Red(), text.Red()),
                                                mix(base.Green(), text.Green()),
                                                mix(base.Blue(), text.Blue())));
    }
    SetColumnTitles(titles);
}

wxDataViewColumn* AppListCtrl::Column(int column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return nullptr;
    return columns_[static_cast<std::size_t>(column)];
}

std::string AppListCtrl::ColumnKey(int column) {
    static constexpr const char* kKeys[] = {"DisplayName", "Type", "Architecture", "CreatedOn",
                                            "FileSize"};
    if (column >= 0 && column < kListColumnCount) return kKeys[column];
    if (const auto fact = AddedFactOfColumn(column)) return AddedFactFor(*fact).key;
    return {};
}

int AppListCtrl::ProgramWidth(int column) const {
    int width = 0;
    if (column == 0) {
        width = factsShown_ ? kNameWidthBesideFacts : kColumnWidths[0];
    } else if (column > 0 && column < kListColumnCount) {
        width = kColumnWidths[static_cast<std::size_t>(column)];
    } else if (const auto fact = AddedFactOfColumn(column)) {
        width = kAddedColumnWidths[static_cast<std::size_t>(*fact)];
    }
    if (column >= 0 && static_cast<std::size_t>(column) < titleWidths_.size()) {
        width = std::max(width, titleWidths_[static_cast<std::size_t>(column)]);
    }
    return width;
}

int AppListCtrl::TitleWidth(const std::string& title) const {
    return GetTextExtent(Wx(title)).x + kTitlePadding;
}

void AppListCtrl::ApplyWidths() {
    for (int column = 0; column < static_cast<int>(columns_.size()); ++column) {
        wxDataViewColumn* c = Column(column);
        if (c == nullptr) continue;
        int width = ProgramWidth(column);
        if (auto user = userWidths_.find(column); user != userWidths_.end()) {
            // The user's width, but never so narrow that the title is cut.
            width = std::max(user->second, titleWidths_[static_cast<std::size_t>(column)]);
        }
        // The toolkit reports a width only once it has laid the list out, so the width
        // given last decides, not the one reported.
        if (setWidths_[static_cast<std::size_t>(column)] != width) c->SetWidth(width);
        setWidths_[static_cast<std::size_t>(column)] = width;
    }
}

void AppListCtrl::SetUserWidths(const std::map<int, int>& widths) {
    userWidths_.clear();
    for (const auto& [column, width] : widths) {
        // A width from a settings file: only for a known column, within reason.
        if (Column(column) != nullptr && width >= 20 && width <= 2000) userWidths_[column] = width;
    }
    ApplyWidths();
}

std::map<int, int> AppListCtrl::UserWidths() const {
    std::map<int, int> widths = userWidths_;
    for (int column = 0; column < static_cast<int>(columns_.size()); ++column) {
        const wxDataViewColumn* c = Column(column);
        if (c == nullptr || c->IsHidden()) continue;
        const int width = c->GetWidth();
        if (width > 0 && width != setWidths_[static_cast<std::size_t>(column)]) {
            widths[column] = width;
        }
    }
    return widths;
}

void AppListCtrl::SetRows(const RecordList* shown) {
    // Resetting the model scrolls the native list to its top and drops the selection (every
    // rebuild on macOS, the GTK model swap on Linux): keep the first row shown and the
    // selected app, found again by its path wherever the rebuild put it.
    const int64_t selected = SelectedRow();
    const std::string selectedPath =
        selected >= 0 && static_cast<std::size_t>(selected) < shownPaths_.size()
            ? shownPaths_[static_cast<std::size_t>(selected)]
            : std::string();
    const wxDataViewItem topItem = GetTopItem();
    const int64_t top = topItem.IsOk() ? static_cast<int64_t>(model_->GetRow(topItem)) : -1;
    const int perPage = GetCountPerPage();

    model_->SetRows(shown);
    shownPaths_.clear();
    shownPaths_.reserve(model_->Count());
    for (std::size_t row = 0; row < model_->Count(); ++row) {
        shownPaths_.push_back(model_->Path(row));
    }

    const int64_t count = static_cast<int64_t>(RowCount());
    if (top > 0 && count > 0) {
        // Scrolling a row into view moves as little as it can, so bringing the row one page
        // below the old top into view puts the old top back at the top.
        ScrollRowIntoView(std::min<int64_t>(top + std::max(perPage, 1) - 1, count - 1));
        ScrollRowIntoView(std::min<int64_t>(top, count - 1));
    }
    if (!selectedPath.empty()) {
        for (std::size_t row = 0; row < shownPaths_.size(); ++row) {
            if (shownPaths_[row] == selectedPath) {
                SelectRow(static_cast<int64_t>(row));
                break;
            }
        }
    }
}

void AppListCtrl::SetColumnTitles(const std::vector<std::string>& titles) {
    for (int column = 0; column < static_cast<int>(columns_.size()); ++column) {
        if (static_cast<std::size_t>(column) >= titles.size()) break;
        const std::string& title = titles[static_cast<std::size_t>(column)];
        titleWidths_[static_cast<std::size_t>(column)] = TitleWidth(title);
        if (wxDataViewColumn* c = Column(column)) c->SetTitle(Wx(title));
    }
    ApplyWidths();
}

void AppListCtrl::ShowAddedColumns(const std::vector<bool>& shown) {
    bool any = false;
    for (std::size_t i = 0; i < AddedListColumns().size(); ++i) {
        const bool on = i < shown.size() && shown[i];
        wxDataViewColumn* column = Column(kListColumnCount + static_cast<int>(i));
        if (column->IsHidden() == on) column->SetHidden(!on);
        any = any || on;
    }
    if (any != factsShown_) {
        factsShown_ = any;
        ApplyWidths();
    }
    SetHorizontalScrolling(*this, any);
}

bool AppListCtrl::AddedColumnShown(std::size_t index) const {
    if (index >= AddedListColumns().size()) return false;
    return !Column(kListColumnCount + static_cast<int>(index))->IsHidden();
}

void AppListCtrl::SetGerman(bool german) {
    model_->SetGerman(german);
    Refresh();
}

bool AppListCtrl::RowIsMarked(std::size_t row) const {
    return row < RowCount() && model_->Style(row) == RowStyle::Problem;
}

std::size_t AppListCtrl::RowCount() const {
    return model_->Count();
}

int64_t AppListCtrl::SelectedRow() const {
    const wxDataViewItem item = GetSelection();
    if (!item.IsOk()) return -1;
    return model_->GetRow(item);
}

void AppListCtrl::SelectRow(int64_t row) {
    if (row < 0 || static_cast<std::size_t>(row) >= RowCount()) return;
    Select(model_->GetItem(static_cast<unsigned>(row)));
}

void AppListCtrl::ScrollRowIntoView(int64_t row) {
    if (row < 0 || static_cast<std::size_t>(row) >= RowCount()) return;
    EnsureVisible(model_->GetItem(static_cast<unsigned>(row)));
}

int64_t AppListCtrl::RowAtPoint(const wxPoint& screenPoint) const {
    wxDataViewItem item;
    wxDataViewColumn* column = nullptr;
    HitTest(ScreenToClient(screenPoint), item, column);
    if (!item.IsOk()) return -1;
    return model_->GetRow(item);
}

std::string AppListCtrl::CellText(std::size_t row, int column) const {
    if (row >= RowCount() || column < 0 || static_cast<unsigned>(column) >= ColumnCount()) {
        return {};
    }
    return model_->Cell(row, static_cast<unsigned>(column));
}

bool AppListCtrl::RowIsRed(std::size_t row) const {
    return row < RowCount() && model_->Style(row) == RowStyle::Unsigned;
}

std::string AppListCtrl::ColumnTitle(int column) const {
    const wxDataViewColumn* c = Column(column);
    return c == nullptr ? std::string() : std::string(c->GetTitle().utf8_str());
}

int AppListCtrl::ColumnWidth(int column) const {
    const wxDataViewColumn* c = Column(column);
    return c == nullptr ? 0 : c->GetWidth();
}

int AppListCtrl::ColumnPosition(int column) const {
    wxDataViewColumn* c = Column(column);
    return c == nullptr ? -1 : GetColumnPosition(c);
}

}  // namespace pivra
