/* The window shell as a loadable module (tavrel-shell.so beside the executable): the one
 * boundary between the program and GTK/WebKit. Plain C, so nothing of either side's C++
 * objects crosses it; JSON crosses as text.
 *
 * The program fills a TavrelShellHost and calls the module's only exported function,
 * tavrel_shell_run, on the main thread. It runs the window until the program ends and
 * returns the exit status. Every callback of the host is called on the main thread, except
 * where said otherwise. */
#ifndef TAVREL_SHELL_MODULE_H
#define TAVREL_SHELL_MODULE_H

#ifdef __cplusplus
extern "C" {
#endif

#define TAVREL_SHELL_MODULE_FILE "tavrel-shell.so"
#define TAVREL_SHELL_ENTRY "tavrel_shell_run"
/* Raised whenever a struct below changes; a module built for another value refuses to run. */
#define TAVREL_SHELL_ABI 2
/* What tavrel_shell_run returns when the host's ABI is not the module's. */
#define TAVREL_SHELL_ABI_MISMATCH (-1)

/* How a command's reply settles the page's call. */
enum TavrelShellReplyKind {
    TAVREL_SHELL_REPLY_OK = 0,       /* text: the result as JSON */
    TAVREL_SHELL_REPLY_ERROR = 1,    /* text: the error object as JSON */
    TAVREL_SHELL_REPLY_REJECTED = 2, /* text: the shell's plain rejection text */
    TAVREL_SHELL_REPLY_DROPPED = 3   /* no reply will come: the call is forgotten, unsettled */
};

/* Settles one call; called exactly once per call, from any thread. */
typedef void (*TavrelShellRespond)(void* call, int kind, char const* text);

/* The window's side of the application handle, handed to the host by setup. Its functions
 * may be called from any thread until release, which the host calls once. */
typedef struct TavrelShellApp {
    void* self;
    /* Queues the event for the page's listeners; payload_json is one JSON text. */
    void (*emit)(void* self, char const* event, char const* payload_json);
    /* Ends the main loop; tavrel_shell_run returns this status. */
    void (*exit)(void* self, int status);
    /* Stops what on_exit stops and starts the program again (host->exec_again). */
    void (*restart)(void* self);
    void (*release)(void* self);
} TavrelShellApp;

typedef struct TavrelShellHost {
    int abi; /* TAVREL_SHELL_ABI; first, so a module of any version can read it */
    void* self;
    /* The web view's storage directory, kept between starts. */
    char const* data_dir;
    /* The window "main" exists; the event loop has not started yet. */
    void (*setup)(void* self, TavrelShellApp app);
    /* One call of an application command from the page: args_json is the arguments as JSON,
     * or NULL for a raw byte payload. The host settles it with respond(call, ...) once,
     * from any thread, also for a name it does not know. */
    void (*dispatch)(void* self, char const* name, char const* args_json, TavrelShellRespond respond, void* call);
    /* Just before the program ends, or before a restart; at most once. */
    void (*on_exit)(void* self);
    /* Replaces the process with a fresh start of the program; returns only on failure. */
    void (*exec_again)(void* self);
    /* Nonzero when this run is the demo, against the local stand-in of the cloud service:
     * the page says so. */
    int demo;
} TavrelShellHost;

typedef int (*TavrelShellRun)(TavrelShellHost const* host);

/* The module's entry: builds the application context, opens the display and the window,
 * runs the event loop; returns the program's exit status (101 without a display). */
__attribute__((visibility("default"))) int tavrel_shell_run(TavrelShellHost const* host);

#ifdef __cplusplus
}
#endif

#endif
