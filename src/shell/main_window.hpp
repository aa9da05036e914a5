#pragma once

#include "shell/app_context.hpp"
#include "shell/bridge.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitContextMenu WebKitContextMenu;

namespace tavrel {

struct WindowOptions {
    AppContext const* context = nullptr; // outlives the window
    std::filesystem::path data_dir;      // the web view's storage (kept between starts)
    Bridge::Dispatch dispatch;           // the application's commands
    Bridge::Opener opener;               // hands an address to the desktop
    std::function<void()> on_destroyed;  // the window was closed
    // Told of each navigation the view was asked for, once decided: whether it was let
    // through (tests wait for this rather than for a page that is never to come).
    std::function<void(std::string const& address, bool allowed)> on_navigation_decided;
};

// Leaves only the editing entries (copy, paste, spelling) of the web view's menu: Back,
// Forward, Reload and the link and image entries are a browser's. True when nothing is
// left, and so no menu is to be shown.
bool trim_context_menu(WebKitContextMenu*);

// Window "main": the GTK window with the web view on tavrel://localhost/, its command
// channel and its navigation rules (own origin only; new windows to the outside go to
// the desktop's default handler).
class MainWindow {
public:
    static std::unique_ptr<MainWindow> create(WindowOptions options);
    ~MainWindow();
    MainWindow(MainWindow const&) = delete;
    MainWindow& operator=(MainWindow const&) = delete;

    GtkWindow* window() const;
    WebKitWebView* view() const { return m_view; }
    std::weak_ptr<Bridge> bridge() const { return m_bridge; }

private:
    explicit MainWindow(WindowOptions options);
    void build();

    static int on_decide_policy(WebKitWebView*, void* decision, int type, void* self);
    static void on_load_changed(WebKitWebView*, int event, void* self);
    static void on_destroy(GtkWidget*, void* self);

    WindowOptions m_options;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitWebContext* m_web_context = nullptr;
    std::shared_ptr<Bridge> m_bridge;
};

}
