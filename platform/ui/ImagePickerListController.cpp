#include "platform/ui/ImagePickerListController.h"

#include "platform/device/Screen.h"
#include "platform/graphics/CairoContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerFolderController.h"
#include "platform/ui/Label.h"
#include "platform/ui/SystemText.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ThumbnailCache.h"

#include <algorithm>

namespace ui {

namespace fs = std::filesystem;

namespace {

constexpr char kCellIdentifier[] = "Thumbnails";
constexpr long kFirstTileTag = 1000;
constexpr double kFooterHeight = 52;
constexpr double kFolderLineHeight = 20;
const Color kLoadingColor = Color::white(0.87);

// What stands for a file that turned out not to be a picture: a grey square
// crossed out.
gfx::ImagePtr unreadableTile(double side, double scale) {
    gfx::CairoContext ctx(Size(side, side), scale);
    ctx.setFillColor(Color::white(0.8));
    ctx.fillRect(Rect(0, 0, side, side));
    ctx.setStrokeColor(Color::white(0.6));
    ctx.setLineWidth(2);
    const double inset = side * 0.32;
    ctx.beginPath();
    ctx.moveTo(Point(inset, inset));
    ctx.addLineTo(Point(side - inset, side - inset));
    ctx.moveTo(Point(side - inset, inset));
    ctx.addLineTo(Point(inset, side - inset));
    ctx.strokePath();
    return ctx.makeImage()->withScale(scale);
}

std::string countText(std::size_t n) {
    if (n == 0)
        return systemText("No Photos");
    if (n == 1)
        return systemText("1 Photo");
    // Some languages have a form of their own for two to four.
    const fnd::Value count(static_cast<std::int64_t>(n));
    return n <= 4 ? systemFormat("%d Photos (2 to 4)", {count}) : systemFormat("%d Photos", {count});
}

} // namespace

ImagePickerListController::ImagePickerListController()
    : TableViewController(TableViewStyle::Plain),
      thumbnails_(std::make_unique<ThumbnailCache>(kThumbnailSide, dev::Screen::main().scale())) {}

ImagePickerListController::~ImagePickerListController() {
    if (isViewLoaded())
        tableView()->removeObserver(this);
}

void ImagePickerListController::setFiles(std::vector<fs::path> files) {
    files_ = std::move(files);
    std::sort(files_.begin(), files_.end());
    if (isViewLoaded()) {
        tableView()->reloadData();
        updateFooter();
    }
}

int ImagePickerListController::columns() {
    double width = isViewLoaded() ? tableView()->bounds().width() : 0;
    if (width <= 0)
        width = contentSizeForViewInPopover().width;
    return std::max(1, static_cast<int>((width - kGap) / (kThumbnailSide + kGap)));
}

IndexPath ImagePickerListController::indexPathForFile(std::size_t index) {
    const int n = columns();
    return IndexPath(0, static_cast<int>(index) / n);
}

void ImagePickerListController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto table = tableView();
    table->setRowHeight(kThumbnailSide + kGap);
    table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table->setBackgroundColor(Color::white());
    table->addObserver(this);
    std::weak_ptr<ViewController> weak = weak_from_this();
    thumbnails_->setLoadedHandler([weak](const fs::path& file) {
        if (auto self = std::static_pointer_cast<ImagePickerListController>(weak.lock()))
            self->thumbnailLoaded(file);
    });
    updateFooter();
}

void ImagePickerListController::setFolder(std::optional<fs::path> folder) {
    folder_ = std::move(folder);
    if (isViewLoaded())
        updateFooter();
}

void ImagePickerListController::updateFooter() {
    const double width = tableView()->bounds().width();
    auto footer =
        std::make_shared<View>(Rect(0, 0, width, kFooterHeight + (folder_ ? kFolderLineHeight : 0)));
    footer->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto addLine = [&](const std::string& text, const gfx::Font& font, const Rect& frame) {
        auto label = std::make_shared<Label>(frame);
        label->setAutoresizingMask(Autoresizing::FlexibleWidth);
        label->setText(text);
        label->setFont(font);
        label->setTextColor(Color(0.5, 0.52, 0.55));
        label->setTextAlignment(TextAlignment::Center);
        label->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
        label->setBackgroundColor(std::nullopt);
        label->setOpaque(false);
        footer->addSubview(label);
        return label;
    };
    countLabel_ =
        addLine(countText(files_.size()), gfx::Font::system(20), Rect(0, 4, width, kFooterHeight - 8));
    // Where the pictures come from.
    folderLabel_ =
        folder_ ? addLine(systemFormat("in %@", {fnd::Value(displayFolderPath(*folder_))}),
                          gfx::Font::system(14), Rect(8, kFooterHeight - 6, width - 16, kFolderLineHeight))
                : nullptr;
    tableView()->setTableFooterView(footer);
}

void ImagePickerListController::viewDidLayoutSubviews(View&) {
    if (shownColumns_ != 0 && shownColumns_ != columns())
        tableView()->reloadData();
}

int ImagePickerListController::numberOfRowsInSection(TableView&, int) {
    const int n = shownColumns_ = columns();
    return (static_cast<int>(files_.size()) + n - 1) / n;
}

std::shared_ptr<TableViewCell> ImagePickerListController::cellForRowAtIndexPath(TableView& table,
                                                                                const IndexPath& ip) {
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    }
    configure(*cell, ip.row);
    return cell;
}

void ImagePickerListController::configure(TableViewCell& cell, int row) {
    const int n = columns();
    auto content = cell.contentView();
    // The thumbnails of the row the cell showed before are not wanted now.
    const long before = cell.tag() - 1;
    if (before >= 0 && before != row)
        for (int c = 0; c < n; ++c)
            if (std::size_t i = std::size_t(before) * n + c; i < files_.size())
                thumbnails_->cancel(files_[i]);
    cell.setTag(row + 1);

    std::weak_ptr<ViewController> weak = weak_from_this();
    // Tiles of a wider table the cell was made for stay out of sight.
    for (const auto& view : content->subviews())
        if (view->tag() >= kFirstTileTag + n)
            view->setHidden(true);
    for (int c = 0; c < n; ++c) {
        auto tile = std::dynamic_pointer_cast<Button>(content->viewWithTag(kFirstTileTag + c));
        if (!tile) {
            tile = std::make_shared<Button>(
                Rect(kGap + c * (kThumbnailSide + kGap), kGap, kThumbnailSide, kThumbnailSide));
            tile->setTag(kFirstTileTag + c);
            tile->setIsAccessibilityElement(true);
            content->addSubview(tile);
        }
        const std::size_t index = std::size_t(row) * n + c;
        tile->setHidden(index >= files_.size());
        tile->removeTarget(nullptr, ControlEvent::TouchUpInside);
        if (index >= files_.size())
            continue;
        const fs::path& file = files_[index];
        tile->setAccessibilityLabel(file.filename().string());
        tile->addAction(
            [weak, file](Control&) {
                if (auto self = std::static_pointer_cast<ImagePickerListController>(weak.lock()))
                    if (self->choose_)
                        self->choose_(file);
            },
            ControlEvent::TouchUpInside);
        switch (thumbnails_->state(file)) {
        case ThumbnailCache::State::Ready:
            tile->setImage(thumbnails_->thumbnail(file));
            tile->setBackgroundColor(std::nullopt);
            break;
        case ThumbnailCache::State::Failed: {
            if (!unreadableMark_)
                unreadableMark_ = unreadableTile(kThumbnailSide, dev::Screen::main().scale());
            tile->setImage(unreadableMark_);
            tile->setBackgroundColor(std::nullopt);
            break;
        }
        default:
            tile->setImage(nullptr);
            tile->setBackgroundColor(kLoadingColor);
            thumbnails_->request(file);
        }
    }
}

void ImagePickerListController::thumbnailLoaded(const fs::path& file) {
    if (!isViewLoaded())
        return;
    auto it = std::lower_bound(files_.begin(), files_.end(), file);
    if (it == files_.end() || *it != file)
        return;
    const int row = static_cast<int>(it - files_.begin()) / columns();
    if (auto cell = tableView()->cellForRowAtIndexPath(IndexPath(0, row)))
        configure(*cell, row);
}

} // namespace ui
