#pragma once

// The device the application runs on: its kind (phone or tablet), system
// name and version, model and name, and what its system's view controllers
// do. Process-wide and configurable, like the screen.

#include <string>

namespace dev {

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

class Device {
public:
    static Device& current();

    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
    const std::string& systemVersion() const { return systemVersion_; }
    void setSystemVersion(std::string v) { systemVersion_ = std::move(v); }
    const std::string& systemName() const { return systemName_; }
    // "iPhone" or "iPad" by idiom unless set: the model as a phone's system
    // reports it. A text a person reads names this computer in words of the
    // tables, never by this.
    std::string model() const;
    void setModel(std::string m) { model_ = std::move(m); }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    // Compares dotted version numbers: systemVersion() >= v.
    bool systemVersionAtLeast(const std::string& v) const;

    // Whether the system's view controllers lay their views out under the
    // status and navigation bars (the newer, extended layout). This
    // system's never do: their views start below the bars.
    static constexpr bool kViewControllersLayOutUnderBars = false;
    bool viewControllersLayOutUnderBars() const { return kViewControllersLayOutUnderBars; }

    // Whether an application keeps running while another is in front (a
    // login in the browser comes back to the running application). This
    // system's do.
    bool isMultitaskingSupported() const { return multitaskingSupported_; }
    void setMultitaskingSupported(bool supported) { multitaskingSupported_ = supported; }

    // Shortcuts that set screen and device together.
    static void configurePhone(bool tall = false, double scale = 2);
    static void configureTablet(double scale = 1);

private:
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
    std::string systemVersion_ = "6.1";
    std::string systemName_ = "iPhone OS";
    std::string model_;
    std::string name_ = "Test Device";
    bool multitaskingSupported_ = true;
};

// Whether the current device is a tablet (the pad idiom).
inline bool isPad() {
    return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
}

} // namespace dev
