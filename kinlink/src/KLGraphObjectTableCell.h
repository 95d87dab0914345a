#pragma once

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/TableViewCell.h"

#include <memory>
#include <optional>
#include <string>

namespace kinlink {

// A row of a table of graph objects: a picture on the left, a title, an
// optional suffix after it (each bold when asked), a subtitle below, and an
// activity indicator for the row that stands for data still loading.
class KLGraphObjectTableCell : public ui::TableViewCell {
public:
    static constexpr double kRowHeight = 43;
    static double rowHeight() { return kRowHeight; }

    explicit KLGraphObjectTableCell(std::string reuseIdentifier = "klTableCell");

    void startAnimatingActivityIndicator();
    void stopAnimatingActivityIndicator();
    void updateFonts();
    void createTitleSuffixLabel();

    std::string title() const { return textLabel()->text(); }
    void setTitle(std::optional<std::string> title);
    std::string subtitle() const { return detailTextLabel()->text(); }
    void setSubtitle(std::optional<std::string> subtitle);
    std::optional<std::string> titleSuffix() const;
    void setTitleSuffix(std::optional<std::string> suffix);
    gfx::ImagePtr picture() const { return imageView()->image(); }
    void setPicture(gfx::ImagePtr picture);
    bool boldTitle() const { return boldTitle_; }
    void setBoldTitle(bool bold);
    bool boldTitleSuffix() const { return boldTitleSuffix_; }
    void setBoldTitleSuffix(bool bold);

    const std::shared_ptr<ui::ImageView>& pictureView() const { return imageView(); }
    const std::shared_ptr<ui::Label>& titleSuffixLabel() const { return titleSuffixLabel_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }

    void layoutSubviews() override;
    std::string className() const override { return "KLGraphObjectTableCell"; }

private:
    std::shared_ptr<ui::Label> titleSuffixLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    bool boldTitle_ = false;
    bool boldTitleSuffix_ = false;
};

} // namespace kinlink
