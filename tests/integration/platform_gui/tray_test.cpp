/*
 * Tests of tray icons over the session D-Bus. StatusNotifierWatcher plays the desktop's status
 * area: it owns the watcher name on a connection of its own and records the first item that
 * registers. bus_call, item_property and menu_entry_id then read the item's properties and its
 * dbusmenu layout from this same process while the loop spins. The fixture gives each test a fresh
 * XDG_RUNTIME_DIR, where the tray writes its icons as PNG files; png_pixels reads them back for
 * comparison with solid_image.
 */
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "platform/menus/menu.h"
#include "platform/tray/tray.h"
#include "platform/tray/tray_internal.h"

using namespace brindal::platform;
using namespace gui_test;
namespace fs = std::filesystem;

namespace {

// The desktop's status area, as little of it as an indicator needs: it owns
// org.kde.StatusNotifierWatcher on a connection of its own and records who registers.
class StatusNotifierWatcher {
public:
    StatusNotifierWatcher() {
        g_autoptr(GError) error = nullptr;
        g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        // Authenticating and registering as a bus client makes this a full session-bus connection,
        // separate from the shared one.
        m_connection = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // Without a bus the failure is recorded and the members stay empty; the destructor checks
        // each one, and owned() stays false.
        if (!m_connection) {
            ADD_FAILURE() << "no session bus: " << error->message;
            return;
        }
        static const char kXml[] =
            "<node><interface name='org.kde.StatusNotifierWatcher'>"
            "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
            "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
            "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
            "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
            "<property name='ProtocolVersion' type='i' access='read'/>"
            "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
            "<signal name='StatusNotifierHostRegistered'/>"
            "</interface></node>";
        m_node = g_dbus_node_info_new_for_xml(kXml, nullptr);
        // Method calls go to call and property reads to get_property; there is no setter.
        static const GDBusInterfaceVTable kVtable = {call, get_property, nullptr, {}};
        // this is the user data, so the static callbacks can reach the instance; the watcher must
        // stay where it is while it is registered.
        g_dbus_connection_register_object(m_connection, "/StatusNotifierWatcher", m_node->interfaces[0],
                                          &kVtable, this, nullptr, nullptr);
        m_owner = g_bus_own_name_on_connection(
            m_connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const char*, gpointer self) {
                static_cast<StatusNotifierWatcher*>(self)->m_owned = true;
            },
            nullptr, this, nullptr);
        // Waits up to 5 s for the name, so a tray built afterwards finds the watcher; tests check
        // owned() for the result.
        spin_until([&] { return m_owned; });
    }
    ~StatusNotifierWatcher() {
        if (m_owner) g_bus_unown_name(m_owner);
        if (m_node) g_dbus_node_info_unref(m_node);
        if (m_connection) g_object_unref(m_connection);
    }

    bool owned() const { return m_owned; }
    // The bus name and object path of the first registered item.
    bool wait_for_item() {
        return spin_until([&] { return !item_bus_name.empty(); });
    }

    std::string item_bus_name;
    std::string item_path;

private:
    static void call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierWatcher*>(data);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            const char* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // An item names itself by path (the sender is then its bus name) or by bus name.
            self->item_bus_name = service[0] == '/' ? sender : service;
            self->item_path = service[0] == '/' ? service : "/StatusNotifierItem";
        }
        // Every method, including host registration, gets an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*,
                                  const char* property, GError**, gpointer data) {
        auto* self = static_cast<StatusNotifierWatcher*>(data);
        std::string name = property;
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        // Any other property, here RegisteredStatusNotifierItems, reads as an empty array until an
        // item registers, then as that one name.
        const char* items[] = {self->item_bus_name.c_str(), nullptr};
        return g_variant_new_strv(items, self->item_bus_name.empty() ? 0 : 1);
    }

    GDBusConnection* m_connection = nullptr;
    GDBusNodeInfo* m_node = nullptr;
    guint m_owner = 0;
    bool m_owned = false;
};

// Calls a method on the session bus while the loop spins (the item lives in this very process).
GVariant* bus_call(const std::string& bus_name, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters) {
    struct Reply {
        bool done = false;
        GVariant* value = nullptr;
    } reply;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // The call is asynchronous because the item answering it lives in this process; a blocking
    // call would stop the loop that must dispatch the reply.
    g_dbus_connection_call(
        bus, bus_name.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Reply*>(data);
            g_autoptr(GError) error = nullptr;
            out->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (!out->value) ADD_FAILURE() << error->message;
            out->done = true;
        },
        &reply);
    // 6 s is longer than the 5000 ms call timeout, so the callback, with a reply or a timeout
    // error, comes first.
    spin_until([&] { return reply.done; }, 6s);
    g_object_unref(bus);
    // The caller owns the variant; it is null when the call failed.
    return reply.value;
}

std::string item_property(const StatusNotifierWatcher& watcher, const char* name) {
    GVariant* reply = bus_call(watcher.item_bus_name, watcher.item_path, "org.freedesktop.DBus.Properties",
                               "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return "";
    // g_autoptr takes over the reply; Properties.Get wraps the value in a variant, unpacked below,
    // and anything other than a string or object path gives "".
    g_autoptr(GVariant) owned = reply;
    g_autoptr(GVariant) boxed = nullptr;
    g_variant_get(owned, "(v)", &boxed);
    if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(boxed, G_VARIANT_TYPE_OBJECT_PATH))
        return g_variant_get_string(boxed, nullptr);
    return "";
}

// The dbusmenu id of the top-level menu entry labelled `label`; -1 when there is none.
int menu_entry_id(const StatusNotifierWatcher& watcher, const std::string& menu_path,
                  const std::string& label) {
    const char* no_properties[] = {nullptr};
    GVariant* reply = bus_call(watcher.item_bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii^as)", 0, 1, no_properties));
    if (!reply) return -1;
    g_autoptr(GVariant) owned = reply;
    guint revision = 0;
    int root_id = 0;
    g_autoptr(GVariant) root_properties = nullptr;
    g_autoptr(GVariantIter) entries = nullptr;
    g_variant_get(owned, "(u(i@a{sv}av))", &revision, &root_id, &root_properties, &entries);
    GVariant* entry = nullptr;
    int found = -1;
    // g_variant_iter_next hands out a new reference for each child, released at the end of the
    // loop; if labels repeat, the last match wins.
    while (g_variant_iter_next(entries, "v", &entry)) {
        int id = 0;
        g_autoptr(GVariant) properties = nullptr;
        g_autoptr(GVariantIter) grandchildren = nullptr;
        g_variant_get(entry, "(i@a{sv}av)", &id, &properties, &grandchildren);
        const char* text = nullptr;
        // &s borrows the label from properties and does not copy it.
        if (g_variant_lookup(properties, "label", "&s", &text) && label == text) found = id;
        g_variant_unref(entry);
    }
    return found;
}

std::vector<uint8_t> solid_image(uint32_t width, uint32_t height, std::array<uint8_t, 4> pixel) {
    std::vector<uint8_t> rgba;
    // Row-major copies of the one pixel; for example 2 by 1 of {1,2,3,4} gives eight bytes.
    for (uint32_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), pixel.begin(), pixel.end());
    return rgba;
}

// The pixels of a PNG file as straight RGBA rows; empty when it cannot be read.
std::vector<uint8_t> png_pixels(const fs::path& file, int width, int height) {
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    // Load errors, another size or no alpha channel all give an empty vector, so a later
    // comparison fails.
    if (!pixbuf || gdk_pixbuf_get_width(pixbuf) != width || gdk_pixbuf_get_height(pixbuf) != height ||
        !gdk_pixbuf_get_has_alpha(pixbuf))
        return {};
    std::vector<uint8_t> rgba;
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        // Rows may be padded past width*4 bytes, so each row is found by the rowstride and only
        // its pixel bytes are copied.
        const guchar* row = data + y * gdk_pixbuf_get_rowstride(pixbuf);
        rgba.insert(rgba.end(), row, row + width * 4);
    }
    return rgba;
}

class TrayTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tray-test-runtime-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        runtime = pattern;
        setenv("XDG_RUNTIME_DIR", pattern, 1);
        app.on_menu_event([this](const App&, std::string_view id) { ids.emplace_back(id); });
    }
    void TearDown() override {
        // The trays are released before their directory is removed.
        release_trays(app);
        fs::remove_all(runtime);
    }
    std::shared_ptr<Menu> tray_menu() {
        auto open = MenuItem::create(app, "tray_open", "Open Brindal", true, std::nullopt).value();
        auto separator = PredefinedMenuItem::create(app, PredefinedKind::Separator).value();
        auto quit = MenuItem::create(app, "quit", "Quit Brindal", true, std::nullopt).value();
        return Menu::create(app, {open, separator, quit}).value();
    }
    TraySpec spec(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
        TraySpec spec;
        spec.id = "main";
        spec.icon = RgbaImage{pixels, width, height};
        spec.tooltip = "Brindal";
        spec.menu = tray_menu();
        // Left clicks do not open the menu.
        spec.show_menu_on_left_click = false;
        return spec;
    }

    App app = make_app();
    fs::path runtime;
    std::vector<std::string> ids;
};

}  // namespace

TEST_F(TrayTest, IndicatorRegistersWithTheStatusAreaAndForwardsItsMenu) {
    StatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.owned());
    // An opaque 64 by 64 image; the second image below is half transparent.
    auto first = solid_image(64, 64, {9, 9, 11, 255});
    auto named = spec(first, 64, 64);
    named.name = "Brindal";
    auto built = app.build_tray(std::move(named));
    ASSERT_TRUE(built.ok()) << built.error();
    ASSERT_TRUE(watcher.wait_for_item());

    EXPECT_EQ(item_property(watcher, "Status"), "Active");
    // Named, not labelled: the icon shows no text.
    EXPECT_EQ(item_property(watcher, "Title"), "Brindal");
    EXPECT_EQ(item_property(watcher, "XAyatanaLabel"), "");
    fs::path theme_path = item_property(watcher, "IconThemePath");
    std::string icon_name = item_property(watcher, "IconName");
    // The icon theme directory sits directly inside the runtime directory.
    EXPECT_EQ(theme_path.parent_path(), runtime);
    EXPECT_EQ(png_pixels(theme_path / (icon_name + ".png"), 64, 64), first);

    // A new image is a new file, so that the status area loads it afresh; the old one goes.
    auto second = solid_image(64, 64, {213, 255, 74, 128});
    ASSERT_TRUE(built.value().set_icon(RgbaImage{second, 64, 64}).ok());
    std::string new_name = item_property(watcher, "IconName");
    EXPECT_NE(new_name, icon_name);
    EXPECT_EQ(png_pixels(theme_path / (new_name + ".png"), 64, 64), second);
    EXPECT_FALSE(fs::exists(theme_path / (icon_name + ".png")));

    // The status area opens the menu itself; a click there reaches the one listener.
    std::string menu_path = item_property(watcher, "Menu");
    ASSERT_FALSE(menu_path.empty());
    int open_id = menu_entry_id(watcher, menu_path, "Open Brindal");
    ASSERT_GE(open_id, 0);
    // The dbusmenu Event call: the entry id, "clicked", an int32 0 as data and a timestamp of 0.
    g_autoptr(GVariant) clicked =
        bus_call(watcher.item_bus_name, menu_path, "com.canonical.dbusmenu", "Event",
                 g_variant_new("(isvu)", open_id, "clicked", g_variant_new_int32(0), 0u));
    (void)clicked;  // only released
    EXPECT_TRUE(spin_until([&] { return !ids.empty(); }));
    EXPECT_EQ(ids, std::vector<std::string>{"tray_open"});

    release_trays(app);
    // Releasing removes the icon directory and the tray, and the old handle then refuses changes.
    EXPECT_FALSE(fs::exists(theme_path));
    EXPECT_FALSE(app.tray_by_id("main"));
    EXPECT_FALSE(built.value().set_icon(RgbaImage{second, 64, 64}).ok());
}

TEST_F(TrayTest, TitleIsShownAsTheLabelAndTheTooltipIsDropped) {
    StatusNotifierWatcher watcher;
    auto pixels = solid_image(16, 16, {1, 2, 3, 4});
    auto with_title = spec(pixels, 16, 16);
    with_title.title = "Brindal";
    auto built = app.build_tray(std::move(with_title));
    ASSERT_TRUE(built.ok()) << built.error();
    ASSERT_TRUE(watcher.wait_for_item());
    EXPECT_EQ(item_property(watcher, "XAyatanaLabel"), "Brindal");
    EXPECT_EQ(item_property(watcher, "Title"), "Brindal");

    // Any thread may set the tooltip; it is taken and not shown.
    brindal::Result<void> set = brindal::make_error("not run");
    // Set from a worker thread; tray_by_id looks the tray up by the id "main" from spec.
    run_off_gui_thread([&] { set = app.tray_by_id("main")->set_tooltip("Downloading Brindal 0.3.0…"); });
    EXPECT_TRUE(set.ok());
    EXPECT_EQ(app.tray_by_id("main")->state().tooltip, "Downloading Brindal 0.3.0…");
}

// No watcher is made here, so the tray has to build without a status area.
TEST_F(TrayTest, BuildsWithoutAStatusAreaAndRefusesBadIconsAndTakenIds) {
    auto pixels = solid_image(8, 8, {200, 100, 50, 255});
    auto built = app.build_tray(spec(pixels, 8, 8));
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_EQ(app.tray_by_id("main")->id(), "main");
    EXPECT_EQ(png_pixels(built.value().state().icon_file, 8, 8), pixels);
    EXPECT_FALSE(app.tray_by_id("other"));

    auto taken = app.build_tray(spec(pixels, 8, 8));
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error(), "a tray icon with the id \"main\" exists already");

    // The 8 by 8 pixels are declared as 8 by 7, so the size does not match the data.
    auto bad = spec(pixels, 8, 7);
    bad.id = "bad";
    auto refused = app.build_tray(std::move(bad));
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(app.tray_by_id("bad"));
    size_t dirs = 0;
    // Counts the entries in the runtime directory.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(runtime)) ++dirs;
    EXPECT_EQ(dirs, 1u);  // only the working tray's; the refused one left nothing behind

    // A bad image keeps the old one.
    fs::path kept = built.value().state().icon_file;
    // 8 by 9 does not match the pixels either; the refused change keeps the old icon file in
    // place.
    EXPECT_FALSE(built.value().set_icon(RgbaImage{pixels, 8, 9}).ok());
    EXPECT_EQ(built.value().state().icon_file, kept);
    EXPECT_TRUE(fs::exists(kept));
}
