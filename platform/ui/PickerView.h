#pragma once

// Spinning wheels of rows (components), filled by a data source and titled
// (or shown by views) by a delegate. Only the rows in sight are asked for,
// so a wheel of thousands of rows costs what a wheel of ten does. A user's pick selects the row and tells the delegate; code
// selecting a row tells nobody.

#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView&) = 0;
    virtual int numberOfRowsInComponent(PickerView&, int component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<std::string> titleForRow(PickerView&, int row, int component) {
        return std::nullopt;
    }
    // A view that shows the row instead of its title, of the component's
    // width and the row's height; `reusing` is a view this delegate made
    // for another row of the component, free to be changed and returned.
    virtual std::shared_ptr<View> viewForRow(PickerView&, int row, int component,
                                             const std::shared_ptr<View>& reusing) {
        return nullptr;
    }
    virtual std::optional<double> widthForComponent(PickerView&, int component) { return std::nullopt; }
    virtual std::optional<double> rowHeightForComponent(PickerView&, int component) { return std::nullopt; }
    virtual void didSelectRow(PickerView&, int row, int component) {}
};

class PickerView : public View {
public:
    static constexpr double kHeight = 216;
    static constexpr double kRowHeight = 44;

    PickerView();
    explicit PickerView(const Rect& frame);

    void setDataSource(std::weak_ptr<PickerViewDataSource> ds) {
        dataSource_ = std::move(ds);
        reloadAllComponents();
    }
    void setDelegate(std::weak_ptr<PickerViewDelegate> d) {
        delegate_ = std::move(d);
        setNeedsDisplay();
    }
    bool showsSelectionIndicator() const { return showsSelectionIndicator_; }
    void setShowsSelectionIndicator(bool s) {
        showsSelectionIndicator_ = s;
        setNeedsDisplay();
    }

    int numberOfComponents() const { return static_cast<int>(rows_.size()); }
    int numberOfRowsInComponent(int component) const;
    // -1 when the component has no rows.
    int selectedRowInComponent(int component) const;
    // Out-of-range rows are clamped to the component's rows.
    void selectRow(int row, int component, bool animated);
    void reloadAllComponents();
    void reloadComponent(int component);
    // The delegate's title for a row (empty when none).
    std::string titleForRow(int row, int component);
    double widthForComponent(int component);
    Rect rectForComponent(int component);
    // A user's pick: selects and tells the delegate; false for rows that do not exist.
    bool userSelectRow(int row, int component);

    // A finger turns a wheel and it comes to rest on a row; a tap on a row
    // above or below the middle turns that row in; the wheel turns a row a notch.
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    bool scrollWheel(const Point& delta, const Point& location) override;

    Size sizeThatFits(const Size& size) const override { return {size.width, kHeight}; }
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "PickerView"; }

private:
    int componentAt(double x);
    void drawRows(gfx::Context& ctx, int component, const Rect& wheel, double spin);
    double rowHeight(int component);
    // Turns the wheel from `from` (rows) to rest on `row`, telling the delegate of a new row.
    void settle(int component, double from, int row);

    // A turn in progress: its wheel, where it began and how fast it goes.
    struct Turn {
        int component = -1;
        double startY = 0, startSpin = 0, spin = 0;
        double lastY = 0, lastTime = 0, speed = 0; // rows per second
        bool moved = false;
    };
    Turn turn_;
    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    std::vector<int> rows_;
    std::vector<int> selected_;
    // Per component, the row views of the last drawing, handed back for reuse.
    std::vector<std::vector<std::shared_ptr<View>>> rowViews_;
    bool showsSelectionIndicator_ = false;
};

} // namespace ui
