#pragma once

// A view painted by a gradient layer: the layer's colours, stops, start and
// end points and type are offered as the view's own properties (every getter
// reads the layer, every setter writes it).

#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <string>
#include <vector>

namespace cw {

class CWGradientView : public ui::View {
public:
    CWGradientView();
    explicit CWGradientView(const gfx::Rect& frame);

    // The colours from the start point to the end point; empty: no gradient.
    std::vector<gfx::Color> colors() const;
    void setColors(std::vector<gfx::Color> colors);
    // One stop (0 to 1) per colour; empty: evenly spaced.
    std::vector<double> locations() const;
    void setLocations(std::vector<double> locations);
    // Unit coordinates of the bounds: (0, 0) top left, (0, 1) bottom left.
    gfx::Point startPoint() const;
    void setStartPoint(const gfx::Point& p);
    gfx::Point endPoint() const;
    void setEndPoint(const gfx::Point& p);
    // "axial" or "radial".
    std::string type() const;
    void setType(std::string type);

    std::string className() const override { return "CWGradientView"; }

protected:
    std::shared_ptr<ui::Layer> makeLayer() const override;

private:
    ui::GradientLayer& gradientLayer() const;
};

} // namespace cw
