/*
 * Builds the program's window around one web view and decides what that view may load.
 * Construction runs from the web context and the injected script to the view, the bridge and the
 * GTK window, and the page is loaded last, when the scheme, the message handler and the signals
 * are in place. From then on GTK and WebKit drive the code through static callbacks that get the
 * window object back as their data pointer. Closing can start from the user or from the
 * destructor, and the window pointer, nulled in the first case, tells the two apart.
 */
#include "shell/main_window.hpp"

#include "shell/asset_scheme.hpp"
#include "shell/bridge_script.hpp"
#include "shell/link_opener.hpp"
#include "shell/window_icon.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tavrel {

namespace {

constexpr unsigned web_process_memory_limit_mb = 200;

// The web process frees its caches and collects garbage early, long before its size could
// matter to the machine; it is never killed for its size.
WebKitMemoryPressureSettings* web_process_memory_pressure()
{
    // With the limit of 200 MB, the conservative threshold is reached at 0.33 * 200 = 66 MB and
    // the strict one at 0.5 * 200 = 100 MB. A kill threshold of 0 turns killing off. The size is
    // polled every 5 seconds.
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, web_process_memory_limit_mb);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(settings, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
    webkit_memory_pressure_settings_set_poll_interval(settings, 5);
    return settings;
}

// The caller owns the returned context and has to unref it; the window does so in its destructor.
WebKitWebContext* make_web_context(std::filesystem::path const& data_dir)
{
    // A failure to create the directory is left in ec and not acted on, so it neither throws nor
    // stops the start.
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    auto cache = data_dir / "cache";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
        "base-cache-directory", cache.c_str(), nullptr);
    WebKitMemoryPressureSettings* pressure = web_process_memory_pressure();
    // Both properties can be set only while the context is constructed, which is why it is made
    // with g_object_new. The context keeps its own reference to the data manager and its own copy
    // of the settings, so the local ones are released right after.
    WebKitWebContext* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
        "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    // One page from the program's own scheme: no back-forward cache, smallest memory cache.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

// The caller owns the returned manager. The script is added before any view exists, so that the
// first page already gets it.
WebKitUserContentManager* make_content_manager(AppContext const& context)
{
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string const source = bridge_script_source(context.version, context.cloud_base_url, context.demo);
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    return content;
}

void set_icon(GtkWindow* window, std::span<std::uint8_t const> rgba)
{
    // Four bytes per pixel: an edge of 32 would need 32 * 32 * 4 = 4096 bytes. With any other size
    // the window keeps its default icon, since the pixbuf would read past the end of a shorter
    // buffer.
    if (rgba.size() != static_cast<std::size_t>(window_icon_size * window_icon_size * 4))
        return;
    // The pixbuf does not copy the pixels and has no function to free them, so the icon bytes in
    // the context have to live as long as the icon is in use.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, window_icon_size,
        window_icon_size, window_icon_size * 4, nullptr, nullptr);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
}

// Only the editing entries of WebKit's menu belong in this window.
bool is_editing_action(WebKitContextMenuAction action)
{
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return true;
    default: return false;
    }
}

// TRUE tells WebKit that the signal is handled and keeps the menu from showing, so a menu without
// editing entries never appears.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    return trim_context_menu(menu) ? TRUE : FALSE;
}

}

bool trim_context_menu(WebKitContextMenu* menu)
{
    // Removing an entry changes the menu's own list, so the loop walks a shallow copy. Only the
    // copy's links are freed afterwards; the entries still belong to the menu.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    bool kept = false;
    for (GList* at = items; at; at = at->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
        // Separators stay but do not count as something kept: Back, separator, Copy becomes
        // separator, Copy and is shown, while Back, separator is not shown at all.
        if (webkit_context_menu_item_is_separator(item))
            continue;
        if (is_editing_action(webkit_context_menu_item_get_stock_action(item)))
            kept = true;
        else
            webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    return !kept;
}

// The object is complete before build() runs, so if build() throws, the destructor still releases
// what was made by then.
std::unique_ptr<MainWindow> MainWindow::create(WindowOptions options)
{
    std::unique_ptr<MainWindow> window(new MainWindow(std::move(options)));
    window->build();
    return window;
}

MainWindow::MainWindow(WindowOptions options)
    : m_options(std::move(options))
{
}

void MainWindow::build()
{
    AppContext const& context = *m_options.context;
    m_web_context = make_web_context(m_options.data_dir);
    // The scheme has to be known to the context before the load at the end of this method asks for
    // a page from it.
    register_app_scheme(m_web_context, *context.assets);
    WebKitUserContentManager* content = make_content_manager(context);
    m_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context, "user-content-manager", content, nullptr));
    // The page needs no GPU: layers and the sign-in page's canvas are drawn on the CPU, with
    // no GL context (under software rendering each one costs a rasteriser's worth of memory).
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(settings, FALSE);
    m_bridge = std::make_shared<Bridge>(m_view, context, m_options.dispatch, m_options.opener);
    // The message handler is registered before the page loads, because the injected script gives
    // up when it finds no handler. The view holds its own reference to the content manager, so the
    // local one can go.
    m_bridge->attach(content);
    g_object_unref(content);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), context.main_window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), context.main_window.width, context.main_window.height);
    gtk_window_set_resizable(GTK_WINDOW(m_window), context.main_window.resizable);
    set_icon(GTK_WINDOW(m_window), context.icon_rgba);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));

    // Connected before the load, so the very first navigation passes through on_decide_policy as
    // well.
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);

    webkit_web_view_load_uri(m_view, (std::string(app_origin) + "/").c_str());
    if (context.main_window.visible)
        gtk_widget_show_all(m_window);
}

MainWindow::~MainWindow()
{
    if (m_window) {
        // Disconnecting first keeps on_destroy from running, so on_destroyed reports only a window
        // closed from outside and not one its owner drops. After such a close m_window is null and
        // this block is skipped.
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
    }
    m_bridge.reset();
    if (m_web_context)
        g_object_unref(m_web_context);
}

GtkWindow* MainWindow::window() const
{
    return m_window ? GTK_WINDOW(m_window) : nullptr;
}

// Only the application's own origin is shown; a new window to the outside is opened by
// the desktop when the user asked for it, never inside the program.
int MainWindow::on_decide_policy(WebKitWebView*, void* decision_ptr, int type, void* data)
{
    auto* self = static_cast<MainWindow*>(data);
    auto* decision = static_cast<WebKitPolicyDecision*>(decision_ptr);
    // Responses have no navigation action to read; FALSE leaves them to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action
        = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string address = uri ? uri : "";
    // A new window is never allowed inside the program, not even for the own origin. For a user's
    // click that asks for a new window on "tel:55", allowed is false, the opener gets the address,
    // and the view's request is ignored.
    bool allowed = type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && is_app_origin(address);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && webkit_navigation_action_is_user_gesture(action)
        && may_open_externally(address) && self->m_options.opener)
        (void)self->m_options.opener(address);
    if (allowed)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    if (self->m_options.on_navigation_decided)
        self->m_options.on_navigation_decided(address, allowed);
    // TRUE because the decision was already used or ignored above; WebKit must not decide it
    // again.
    return TRUE;
}

// Commit is the moment the new document takes the place of the old one. Waiting for the end of the
// load would also drop the listeners the new page registers while loading.
void MainWindow::on_load_changed(WebKitWebView*, int event, void* data)
{
    auto* self = static_cast<MainWindow*>(data);
    if (event == WEBKIT_LOAD_COMMITTED && self->m_bridge)
        self->m_bridge->forget_listeners();
}

// The pointers are cleared before the callback, so window() and view() already give null there and
// the destructor does not destroy the widget a second time. The web context stays until the
// destructor.
void MainWindow::on_destroy(GtkWidget*, void* data)
{
    auto* self = static_cast<MainWindow*>(data);
    self->m_window = nullptr;
    self->m_view = nullptr;
    self->m_bridge.reset();
    if (self->m_options.on_destroyed)
        self->m_options.on_destroyed();
}

}
