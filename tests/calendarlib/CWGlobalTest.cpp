#include "calendarlib/CWGlobal.h"

#include "CalendarLibTestSupport.h"
#include "calendarlib/CWWindow.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"

#include <any>

using namespace cw;

class CWGlobalTest : public CalendarLibTest {};

TEST_F(CWGlobalTest, BundlePathsJoinTheResourceFolder) {
    auto path =
        CWGlobal::fullBundlePath("CalendarWidgetLibrary.bundle/Images/calendar/Month Calendar Shadow.png");
    EXPECT_EQ(path, fnd::Bundle::main().path() /
                        "CalendarWidgetLibrary.bundle/Images/calendar/Month Calendar Shadow.png");
}

TEST_F(CWGlobalTest, ImagesLoadAtTheScreensScale) {
    const std::string name = "CalendarWidgetLibrary.bundle/Images/calendar/Month Calendar Left Arrow";
    for (double scale : {1.0, 2.0}) {
        dev::Screen::main().configure({320, 480}, scale);
        gfx::ImagePtr image = imageNamedCW(name);
        ASSERT_TRUE(image) << scale;
        EXPECT_EQ(image->scale(), scale);
        EXPECT_EQ(image->size(), gfx::Size(20, 18));
        EXPECT_EQ(image->pixelWidth(), 20 * scale);
        EXPECT_EQ(image->orientation(), gfx::Image::Orientation::Up);
    }
    EXPECT_FALSE(imageNamedCW("CalendarWidgetLibrary.bundle/Images/calendar/No Such Picture"));

    // The pictures of the month grid, at the sizes its geometry draws them.
    struct Case {
        const char* file;
        gfx::Size size;
    } cases[] = {
        {"Month Calendar Date Tile.png", {46, 44}},
        {"Month Calendar Today Tile.png", {47, 45}},
        {"Month Calendar Date Tile Selected.png", {47, 45}},
        {"Month Calendar Today Selected Tile.png", {47, 45}},
        {"Month Calendar Date Tile Gray.png", {47, 45}},
        {"Month Grid Top Bar.png", {320, 44}},
        {"Month Calendar Shadow.png", {320, 24}},
        {"Month Calendar Right Arrow.png", {20, 18}},
    };
    for (const auto& c : cases) {
        gfx::ImagePtr image = calendarImage(c.file);
        ASSERT_TRUE(image) << c.file;
        EXPECT_EQ(image->size(), c.size) << c.file;
    }
}

TEST_F(CWGlobalTest, CropsAndSquares) {
    std::vector<uint32_t> pixels(300 * 200, 0xFF0000FF);
    for (int y = 0; y < 200; ++y) {
        for (int x = 200; x < 300; ++x) {
            pixels[y * 300 + x] = 0xFFFF0000; // the right third is red
        }
    }
    auto image = gfx::Image::create(300, 200, pixels);
    auto square = squareImage(*image);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->pixelWidth(), 200);
    EXPECT_EQ(square->pixelHeight(), 200);
    EXPECT_EQ(square->pixelAt(199, 100), 0xFF0000FFu);
    auto cropped = imageCroppedToRect(*image, gfx::Rect(190, 10, 20, 5));
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->pixelWidth(), 20);
    EXPECT_EQ(cropped->pixelAt(9, 0), 0xFF0000FFu);
    EXPECT_EQ(cropped->pixelAt(10, 0), 0xFFFF0000u);
}

TEST_F(CWGlobalTest, ViewHelpers) {
    auto parent = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 100));
    auto a = std::make_shared<ui::View>();
    auto b = std::make_shared<ui::View>();
    parent->addSubview(a);
    addSubviewToBack(*parent, b);
    ASSERT_EQ(parent->subviews().size(), 2u);
    EXPECT_EQ(parent->subviews()[0], b);

    a->setFrame(gfx::Rect(1.7, -2.5, 10.9, 3.2));
    roundOffFrame(*a);
    EXPECT_EQ(a->frame(), gfx::Rect(1, -2, 10, 3));
}

TEST_F(CWGlobalTest, MailAddresses) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"jan.novak@example.cz", true},
        {"Jan.Novak@Example.CZ", true}, // lower-cased before matching
        {"a+b_c!#$%&'*/=?^`{|}~-@sub.example.com", true},
        {"\"quoted@person\"@example.com", true},
        {"\"quoted person\"@example.com", false}, // the pattern takes no blank in quotes
        {"user@[192.168.0.1]", true},
        {"user@example", false}, // the pattern wants a dotted domain
        {"user@@example.com", false},
        {"user example@example.com", false},
        {".user@example.com", false},
        {"user@-example.com", false},
        {"user@example.com ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isEmail(c.text), c.valid) << c.text;
    }
    EXPECT_FALSE(isEmail(std::string(300, 'a') + "@example.com"));
}

TEST_F(CWGlobalTest, UrlAndHtmlTexts) {
    EXPECT_EQ(URLEncode("a b-._~!*'();:@&=+$,/?%#[]"),
              "a%20b-._~%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(URLEncode("ž\"<"), "%C5%BE%22%3C");

    EXPECT_EQ(escapeHTML("Tom & \"Jerry\" <b>it's</b>"),
              "Tom &amp; &quot;Jerry&quot; &lt;b&gt;it's&lt;/b&gt;");
    EXPECT_EQ(escapeHTML("plain"), "plain");

    struct Case {
        const char* in;
        const char* out;
    } unescapes[] = {
        {"&lt;b&gt; &quot;x&quot; &#39;y&#39; a&amp;b wait&hellip;", "<b> \"x\" 'y' a&b wait\xE2\x80\xA6"},
        {"&amp;lt;", "&lt;"},               // one level only
        {"&nbsp;&#169;&", "&nbsp;&#169;&"}, // other entities stay
        {"", ""},
    };
    for (const auto& c : unescapes) {
        EXPECT_EQ(unescapeHTML(c.in), c.out) << c.in;
    }

    EXPECT_EQ(stringByRemovingHTML("<p>Hello <b>world</b></p>"), " Hello  world  ");
    EXPECT_EQ(stringByRemovingHTML("a < b"), "a < b");
    EXPECT_EQ(stringByRemovingHTML("no tags"), "no tags");

    EXPECT_TRUE(hasString("birthday party", "day p"));
    EXPECT_FALSE(hasString("birthday", "Day"));
    EXPECT_FALSE(hasString("birthday", ""));
}

TEST_F(CWGlobalTest, DigestsOfUtf8Bytes) {
    EXPECT_EQ(md5sum(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5sum("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(sha256sum(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256sum("The quick brown fox jumps over the lazy dog"),
              "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
}

TEST_F(CWGlobalTest, ColoursFromHex) {
    gfx::Color c = colorWithHex(0xFF8000);
    EXPECT_EQ(c, gfx::Color(1.0, 128 / 255.0, 0.0, 1.0));
    EXPECT_EQ(colorWithHex(0xABFF8000), c); // bits above red are ignored
    EXPECT_FLOAT_EQ(colorWithHex(0x000000, 0.25f).alpha, 0.25);
    for (int i = 0; i < 500; ++i) {
        gfx::Color r = randomColor();
        EXPECT_LE(r.red, 254 / 255.0);
        EXPECT_LE(r.green, 254 / 255.0);
        EXPECT_LE(r.blue, 254 / 255.0);
        EXPECT_EQ(r.alpha, 1.0);
    }
}

TEST_F(CWGlobalTest, WindowPostsShakeAndRemoteControlNotifications) {
    auto window = std::make_shared<CWWindow>(gfx::Rect(0, 0, 320, 480));
    std::vector<std::string> names;
    std::vector<const void*> objects;
    CWEvent remoteEvent{CWEventSubtype::RemoteControlTogglePlayPause, 3};
    CWEventSubtype receivedSubtype = CWEventSubtype::None;
    auto& center = fnd::NotificationCenter::defaultCenter();
    std::vector<fnd::ObserverToken> tokens;
    for (const char* name :
         {kCWWindowShakeBegan, kCWWindowShakeCancelled, kCWWindowShakeEnded, kCWWindowRemoteControlEvent}) {
        tokens.push_back(center.addObserver(name, nullptr, [&](const fnd::Notification& n) {
            names.push_back(n.name);
            objects.push_back(n.object);
            if (auto* e = std::any_cast<CWEvent>(&n.payload)) {
                receivedSubtype = e->subtype;
            }
        }));
    }
    CWEvent shake{CWEventSubtype::MotionShake, 1};
    window->motionBegan(shake);
    window->motionCancelled(CWEvent{});
    window->motionEnded(shake);
    window->remoteControlReceivedWithEvent(remoteEvent);
    for (auto t : tokens) {
        center.removeObserver(t);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"CWWindowShakeBegan", "CWWindowShakeCancelled",
                                               "CWWindowShakeEnded", "CWWindowRemoteControlEvent"}));
    EXPECT_EQ(objects[0], window.get());
    EXPECT_EQ(objects[2], window.get());
    EXPECT_EQ(objects[3], &remoteEvent);
    EXPECT_EQ(receivedSubtype, CWEventSubtype::RemoteControlTogglePlayPause);
}
