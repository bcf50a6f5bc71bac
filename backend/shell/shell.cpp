/*
 * Opens labelled windows that show the embedded pages under a custom URI scheme, and carries
 * messages between those pages and the program. A window is registered under its label, then its
 * view, its toplevel and its page load follow in that order. Requests arrive through a script
 * message handler and are answered from a posted task; pushes leave in batches once a load has
 * committed. Both carry a load number, so a reload cuts off what was meant for the old document.
 * Destroying a toplevel unregisters its window, and losing the last one ends the main loop.
 */
#include "shell/shell.hpp"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include "core/record_reader.hpp"
#include "app/page_assets.hpp"
#include "app/protocol.hpp"
#include "shell/drag.hpp"
#include "shell/main_thread.hpp"
#include "shell/native.hpp"
#include "shell/user_script.hpp"

namespace tarnwick::shell {
namespace {

// Lets a unique_ptr own memory that GLib allocated, which has to go back through g_free and not
// delete.
template <class T>
struct GFree {
  void operator()(T* pointer) const { g_free(pointer); }
};
using GString_ = std::unique_ptr<char, GFree<char>>;

// The origin's closing slash is part of the match, so a longer host name that merely begins with
// "localhost" does not pass. A null address is not ours.
bool is_ours(const char* uri) {
  return uri && std::string_view(uri).starts_with(kOrigin);
}

// Serves the embedded pages with their content type and our security policy.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const Asset* asset = find_asset(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    // Finishing the request does not take over the error, so it is freed here.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page at %s",
                                webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the asset's bytes in place and has no function to free them, so they must
  // stay valid until WebKit has read the response to its end.
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(), gssize(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(asset->bytes.size()));
  std::string content_type(asset->content_type);
  // The response takes the bare type and the header the full one: "text/html; charset=utf-8" gives
  // "text/html" here. With no semicolon, find returns npos and substr keeps the whole text.
  std::string mime = content_type.substr(0, content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  // The response takes ownership of the headers, which is why they are not released below with the
  // response and the stream.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Pages stay on our scheme and never open windows of their own.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // TRUE tells WebKit that the decision was made here; FALSE leaves it to the default handling.
  // Each decision that is ignored must therefore also return TRUE.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Response decisions are left to WebKit; the address was already checked when the navigation was
  // decided.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (is_ours(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Answering the "create" signal with null tells WebKit that a script's request for a new window
// gets no view.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A window that cannot be minimised or maximised keeps only these functions.
void restrict_functions(GtkWidget* widget, gpointer data) {
  // The GDK window exists only once the widget is realized, so this runs from the "realize"
  // signal. The flags travel as an integer inside the data pointer, so there is nothing to free.
  auto functions = GdkWMFunction(GPOINTER_TO_INT(data));
  gdk_window_set_functions(gtk_widget_get_window(widget), functions);
}

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

// The script message handler: one content manager per view, so the sender
// is always known.
// The page's pending promise. Answered and let go on the main thread; a
// command's other copies of it may end on any thread.
class PendingAnswer {
 public:
  // Takes over one reference to the reply and one to the context, which the caller must already
  // have added; release() gives back exactly these two.
  PendingAnswer(WebKitScriptMessageReply* reply, JSCContext* context) : reply_(reply), context_(context) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() { release(); }

  void give(const std::string& envelope) {
    // A reply that was already given is null here, so a second call does nothing.
    if (!reply_) return;
    JSCValue* text = jsc_value_new_string(context_, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, text);
    g_object_unref(text);
    release();
  }

 private:
  void release() {
    // Each pointer is emptied as its reference is dropped, so the destructor finds nothing left to
    // do after give().
    if (context_) g_object_unref(std::exchange(context_, nullptr));
    if (reply_) webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace

// ---- windows ----

// What the toolkit calls back, and the building of a window's widgets.
struct WindowEvents {
  // The order matters: build_toplevel puts the view made by build_view into a container, and the
  // window is shown only after its page has begun to load.
  static void build(Window& window, const WindowOptions& options, WebKitWebView* related) {
    build_view(window, related);
    build_toplevel(window, options);
    std::string url = options.url;
    while (!url.empty() && url.front() == '/') url.erase(0, 1);
    webkit_web_view_load_uri(window.native_->view, (kOrigin + url).c_str());
    if (options.visible) window.show();
  }

  static void build_view(Window& window, WebKitWebView* related);
  static void build_toplevel(Window& window, const WindowOptions& options);
  static void on_destroy(GtkWidget*, Window* self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, Window* self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, Window* self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    Window* self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Shell* self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, Shell* self);
};

Window::Window(Shell& shell, std::string label)
    : shell_(shell), label_(std::move(label)), native_(std::make_unique<WindowNative>()) {}

Window::~Window() = default;

// The toolkit pointer is cleared when the widget is destroyed, while the Window itself lives on as
// long as someone holds a WindowPtr. Holders must ask this after any wait.
bool Window::alive() const { return native_->gtk != nullptr; }

std::string Window::page_uri() const {
  const char* uri = native_->view ? webkit_web_view_get_uri(native_->view) : nullptr;
  return uri ? uri : "";
}

bool Window::visible() const { return native_->gtk && gtk_widget_get_visible(GTK_WIDGET(native_->gtk)); }

bool Window::active() const { return native_->gtk && gtk_window_is_active(native_->gtk); }

// A view with its own content manager, so a bridge message names its window.
void WindowEvents::build_view(Window& window, WebKitWebView* related) {
  WindowNative& native = *window.native_;
  Shell& shell = window.shell_;
  // The reference made here is the window's own and is dropped in on_destroy.
  native.content = webkit_user_content_manager_new();
  // The script carries this window's label and runs at document start, before the page's own
  // scripts, so they find the bridge in place. It goes into the top frame alone; embedded frames
  // do not get it.
  std::string script = bridge_user_script(window.label_);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(native.content, user_script);
  webkit_user_script_unref(user_script);
  // The name registered here must equal the detail after "::" in the signal below, or no message
  // reaches the handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(native.content, "tarnwick", nullptr);
  g_signal_connect(native.content, "script-message-with-reply-received::tarnwick", G_CALLBACK(on_script_message), &window);

  // A related view shares the first one's web process.
  gboolean automation = shell.automation_;
  // The settings object belongs to the Shell and is shared by the views, so a change to it shows
  // in all windows.
  WebKitSettings* settings = shell.native_->settings;
  // The first view names the web context; a later one takes it from the related view. These
  // properties are fixed at construction, so they cannot be set once the view exists.
  gpointer view = related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                         native.content, "settings", settings, "is-controlled-by-automation",
                                         automation, nullptr)
                          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.native_->context,
                                         "user-content-manager", native.content, "settings", settings,
                                         "is-controlled-by-automation", automation, nullptr);
  native.view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(native.view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(native.view, "create", G_CALLBACK(refuse_new_view), nullptr);
  g_signal_connect(native.view, "load-changed", G_CALLBACK(on_load_changed), &window);
  // A page that closes itself takes the deferred path of Window::close, so its view is not
  // destroyed from inside its own signal. The swapped connection passes the window as the first
  // argument.
  g_signal_connect_swapped(native.view, "close", G_CALLBACK(+[](Window* self) { self->close(); }), &window);
  attach_file_drops(window);
  gtk_widget_show(GTK_WIDGET(native.view));
}

void WindowEvents::build_toplevel(Window& window, const WindowOptions& options) {
  WindowNative& native = *window.native_;
  GtkWidget* view = GTK_WIDGET(native.view);
  native.gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(native.gtk, options.title.c_str());
  // set_size below reads both this flag and native.offscreen, so the two must be settled before it
  // is called.
  window.resizable_ = options.resizable;
  // The engine pauses animation frames of a view that is not on screen, and
  // pages draw their first view before they ask to be shown: until then the
  // view lives in an off-screen window of the same size.
  if (!options.visible) {
    native.offscreen = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(native.offscreen), view);
    gtk_widget_show(native.offscreen);
  } else {
    gtk_container_add(GTK_CONTAINER(native.gtk), view);
  }
  gtk_window_set_resizable(native.gtk, options.resizable);
  window.set_size(options.width, options.height);
  // One bound may be given alone; the other becomes 0, which sets no lower limit on that side.
  if (options.min_width || options.min_height)
    window.set_min_size(options.min_width.value_or(0), options.min_height.value_or(0));
  if (!options.minimizable || !options.maximizable) {
    // The allowed functions are listed one by one. With minimizable off and the rest on, the set
    // is move, close, resize and maximize.
    int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE | (options.resizable ? GDK_FUNC_RESIZE : 0) |
                    (options.minimizable ? GDK_FUNC_MINIMIZE : 0) | (options.maximizable ? GDK_FUNC_MAXIMIZE : 0);
    g_signal_connect(native.gtk, "realize", G_CALLBACK(restrict_functions), GINT_TO_POINTER(functions));
  }
  if (options.center) gtk_window_set_position(native.gtk, GTK_WIN_POS_CENTER);
  // A position needs both coordinates. Options are in physical pixels and GTK moves in logical
  // ones: x = 300 at scale 2 becomes 150, and an odd 301 is also cut to 150.
  if (options.x && options.y) {
    int scale = scale_of(native.gtk);
    gtk_window_move(native.gtk, *options.x / scale, *options.y / scale);
  }
  g_signal_connect(native.gtk, "destroy", G_CALLBACK(on_destroy), &window);
  g_signal_connect(native.gtk, "configure-event", G_CALLBACK(on_configure), &window);
}

void Window::show() {
  if (!native_->gtk) return;
  // On the first showing of a window built hidden, the view moves from the off-screen window into
  // the real one; later calls skip this.
  if (native_->offscreen) {
    GtkWidget* view = GTK_WIDGET(native_->view);
    // The container's reference may be the last one, so removing the view without holding another
    // could destroy it together with the page it has loaded.
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(native_->offscreen), view);
    gtk_container_add(GTK_CONTAINER(native_->gtk), view);
    g_object_unref(view);
    // The size request gave the view its size off screen. Left in place, it would stop the user
    // from making the window smaller than that; a fixed-size window keeps it, because its size
    // comes from it.
    if (resizable_) gtk_widget_set_size_request(view, -1, -1);
    gtk_widget_destroy(native_->offscreen);
    native_->offscreen = nullptr;
  }
  gtk_widget_show(GTK_WIDGET(native_->gtk));
}

void Window::hide() {
  if (native_->gtk) gtk_widget_hide(GTK_WIDGET(native_->gtk));
}

// Destroys on the next turn of the loop: the request that asked for it may
// still be running inside this window's view.
void Window::close() {
  if (!native_->gtk) return;
  GtkWidget* widget = GTK_WIDGET(native_->gtk);
  // The task holds the widget and not the Window. The extra reference keeps the widget valid until
  // the task runs, even if destroy() or a second close() comes in between.
  g_object_ref(widget);
  post_to_main([widget] {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
  });
}

void Window::destroy() {
  if (native_->gtk) gtk_widget_destroy(GTK_WIDGET(native_->gtk));
}

void Window::focus() {
  if (native_->gtk) gtk_window_present(native_->gtk);
}

void Window::set_size(int width, int height) {
  if (!native_->gtk) return;
  // A window that cannot be resized takes the size its content asks for.
  if (!resizable_ || native_->offscreen) gtk_widget_set_size_request(GTK_WIDGET(native_->view), width, height);
  // The default size serves a window that has not been shown yet, the resize one that is already
  // on screen.
  gtk_window_set_default_size(native_->gtk, width, height);
  gtk_window_resize(native_->gtk, width, height);
}

void Window::set_min_size(int width, int height) {
  if (!native_->gtk) return;
  // The hint flag tells GTK to read only the two minimum fields, so the zeroes in the rest of the
  // structure set no limits.
  GdkGeometry geometry{};
  geometry.min_width = width;
  geometry.min_height = height;
  gtk_window_set_geometry_hints(native_->gtk, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

std::optional<std::pair<int, int>> Window::outer_position() const {
  // Wayland does not tell a client where its windows are, so a position is given on X11 alone.
  if (!native_->gtk || !GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(native_->gtk)))) return std::nullopt;
  int x = 0, y = 0;
  gtk_window_get_position(native_->gtk, &x, &y);
  int scale = scale_of(native_->gtk);
  // GTK reports logical pixels: (150, 75) at scale 2 becomes (300, 150), the unit that the x and y
  // options use.
  return std::pair{x * scale, y * scale};
}

void Window::push(Json message, std::optional<uint64_t> for_load) {
  if (!native_->gtk) return;
  // A message for no load in particular goes to the page showing, or to the
  // one being loaded.
  uint64_t load = for_load.value_or(committed_ ? load_ : load_ + 1);
  // Before the first commit load_ is 0, so a message without a load is marked 1 and waits. While
  // page 3 is being replaced, such a message is marked 4, but a channel's message for 3 still
  // passes here and is dropped by the flush once load 4 commits.
  if (load < load_) return;
  pending_.push_back({std::move(message), load});
  // During a load the commit itself will flush. If a flush is already posted, it will take this
  // message along, so a burst of pushes costs one script.
  if (!committed_ || flush_posted_) return;
  flush_posted_ = true;
  // The task holds a WindowPtr, so the Window cannot be freed before it runs; flush() then checks
  // whether the widget is still there.
  post_to_main([self = shell_.find(label_)] {
    if (self) self->flush();
  });
}

void Window::flush() {
  // Cleared before the early returns: if it stayed set, no later push would post a flush again.
  flush_posted_ = false;
  if (!native_->gtk || !committed_ || pending_.empty()) return;
  // Messages keep the order in which they were pushed. Those marked for another load are skipped
  // here and go away with the clear below.
  Json batch = Json::array();
  for (auto& push : pending_)
    if (push.load == load_) batch.push_back(std::move(push.message));
  pending_.clear();
  if (batch.empty()) return;
  std::string script = bridge_push_script(batch.dump());
  webkit_web_view_evaluate_javascript(native_->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// A committed load is a new document: what was made for the old one is
// dropped when the pending pushes are flushed.
void WindowEvents::on_load_changed(WebKitWebView*, WebKitLoadEvent event, Window* self) {
  // From here until the commit, pushes are held back, since a script run now could still land in
  // the old document.
  if (event == WEBKIT_LOAD_STARTED) self->committed_ = false;
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->committed_ = true;
    // The number must rise before the flush, which compares it with the marks: messages held for
    // load 1 match only once load_ has gone from 0 to 1.
    ++self->load_;
    self->flush();
  }
}

gboolean WindowEvents::on_configure(GtkWidget*, GdkEvent*, Window* self) {
  auto position = self->outer_position();
  // Configure events also come for size changes, so the hook is called only when the position
  // differs from the last one reported. Without a position, as off X11, it is not called at all.
  if (position && position != self->last_position_) {
    self->last_position_ = position;
    if (self->shell_.hooks_.on_moved) self->shell_.hooks_.on_moved(*self, position->first, position->second);
  }
  // FALSE lets GTK go on to handle the event itself; TRUE would stop it here.
  return FALSE;
}

void WindowEvents::on_destroy(GtkWidget*, Window* self) {
  WindowNative& native = *self->native_;
  if (native.offscreen) gtk_widget_destroy(std::exchange(native.offscreen, nullptr));
  // A pending source would otherwise fire later for a window that is gone; 0 means there is none.
  if (native.drag_leave_source) g_source_remove(native.drag_leave_source);
  native.drag_leave_source = 0;
  // These handlers hold a bare pointer to the Window, and the content manager may outlive it
  // through references held elsewhere, so they are cut before the pointer goes stale.
  g_signal_handlers_disconnect_by_data(native.content, self);
  g_signal_handlers_disconnect_by_data(native.view, self);
  g_object_unref(native.content);
  native.content = nullptr;
  native.gtk = nullptr;
  native.view = nullptr;
  self->pending_.clear();
  // This has to stay last: it may drop the final reference to the window, after which self must
  // not be touched.
  self->shell_.forget(*self);
}

gboolean WindowEvents::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   Window* self) {
  // The answer may come long after this handler has returned, so the reply and the context each
  // get a reference that PendingAnswer takes over.
  auto pending = std::make_shared<PendingAnswer>(webkit_script_message_reply_ref(reply),
                                                 JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  WindowPtr sender = self->shell_.find(self->label_);
  // An answer is for the load that asked; a reloaded page never gets it.
  // The value may come already written as JSON text: a large result is
  // never built as a tree.
  Answer answer{[pending, page = std::weak_ptr<Window>(sender), load = self->load_](bool ok, std::string value_text) {
    // The value is pasted in as finished JSON text: a true answer with "5" becomes
    // {"ok":true,"value":5}. The extra byte reserved is for the closing brace, so value_text must
    // be valid JSON by itself.
    std::string envelope = ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"value\":";
    envelope.reserve(envelope.size() + value_text.size() + 1);
    envelope.append(value_text).append("}");
    // The window and its load number are read on the main thread, where they change. The weak
    // pointer means that a slow command does not keep a closed window in memory.
    post_to_main([pending, page, load, envelope = std::move(envelope)] {
      auto window = page.lock();
      if (window && window->alive() && window->load_ == load) pending->give(envelope);
    });
  }};
  // Only a real string is parsed. Any other value would be converted to text by WebKit, so it is
  // treated as a syntax fault instead.
  GString_ text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  auto parsed = text ? parse_external_json(text.get()) : std::variant<Json, JsonFault>(JsonFault::syntax);
  // Faults other than plain syntax are named to the page; a syntax fault falls through to the
  // general refusal below.
  if (auto* fault = std::get_if<JsonFault>(&parsed); fault && *fault != JsonFault::syntax) {
    answer(false, "malformed request: " + json_fault_text(*fault));
    return TRUE;
  }
  Json* message = std::get_if<Json>(&parsed);
  // The lookup by label must lead back to this very window; it fails once the window has left the
  // map or the label belongs to another one.
  if (sender.get() != self || !message || !message->is_object() || !self->shell_.hooks_.on_request) {
    answer(false, "malformed request");
    return TRUE;
  }
  self->shell_.hooks_.on_request(sender, *message, answer);
  // TRUE marks the message as handled, so WebKit waits for the reply that was kept above.
  return TRUE;
}

// ---- channels ----

PageChannel::PageChannel(std::weak_ptr<Window> window, uint64_t load, uint64_t id)
    : window_(std::move(window)), load_(load), id_(id) {}

void PageChannel::send(const RunEvent& event) { send_message(to_json(event)); }

void PageChannel::send_message(const Json& message) {
  // The push is built on the calling thread, so the message need not outlive this call. The window
  // is touched only inside the posted task, which does nothing when it no longer exists.
  post_to_main([window = window_, load = load_, push = channel_push(id_, message)]() mutable {
    if (auto target = window.lock()) target->push(std::move(push), load);
  });
}

std::shared_ptr<PageChannel> page_channel(const WindowPtr& window, uint64_t id) {
  // The load number is fixed at this moment, so a channel made before a reload stays bound to the
  // old page. The window must not be null.
  return std::make_shared<PageChannel>(window, window->load(), id);
}

// ---- the shell ----

namespace {

// The windows share one web process, whose engine collects what a closed
// window left only as its heap grows: with a large library, the Stream Selector
// opened again met the last one's records still there (above 500 MB at 20,000
// files). Above 400 MB the engine lets go of its caches and collects; above
// 800 MB, of more. It never ends the process for its size.
WebKitMemoryPressureSettings* web_process_memory() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  // The two thresholds are fractions of this limit, 0.4 of 1000 being 400 MB and 0.8 being 800 MB,
  // so changing it moves both.
  webkit_memory_pressure_settings_set_memory_limit(memory, 1000);  // MB
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.4);
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.8);
  webkit_memory_pressure_settings_set_kill_threshold(memory, 0);
  webkit_memory_pressure_settings_set_poll_interval(memory, 2);  // seconds
  return memory;
}

}  // namespace

Shell::Shell(const std::filesystem::path& data_folder, bool automation, ShellHooks hooks)
    : hooks_(std::move(hooks)), automation_(automation), native_(std::make_unique<ShellNative>()) {
  std::string folder = data_folder.string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", folder.c_str(), "base-cache-directory", folder.c_str(), nullptr);
  WebKitMemoryPressureSettings* memory = web_process_memory();
  native_->context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                     "memory-pressure-settings", memory, nullptr));
  // The context keeps what it needs from the memory settings and the data manager, so the
  // references made here are given back.
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  // The scheme has to be known to the context before the first window loads a page, as every page
  // address uses it.
  webkit_web_context_register_uri_scheme(native_->context, kScheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(native_->context);
  // Marked secure, the pages are treated like https ones, including for web features that need a
  // secure context. The next call lets the scheme take part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  native_->settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(native_->settings, automation);
  webkit_web_context_set_automation_allowed(native_->context, automation);
  if (automation) g_signal_connect(native_->context, "automation-started", G_CALLBACK(WindowEvents::on_automation_started), this);
}

Shell::~Shell() {
  // windows() returns a copy, which is needed here: each destroy leads through on_destroy to
  // forget(), which erases from the map. The views go before the settings and the context they
  // use.
  for (auto& window : windows()) window->destroy();
  g_object_unref(native_->settings);
  g_object_unref(native_->context);
}

std::variant<WindowPtr, std::string> Shell::create_window(const std::string& label, const WindowOptions& options) {
  if (label.empty()) return std::string("a window needs a label");
  if (windows_.contains(label)) return "a window labelled " + label + " already exists";
  if (options.url.find("://") != std::string::npos && !options.url.starts_with(kOrigin))
    return "a window can only show pages of this application: " + options.url;
  // Picked before the new window enters the map; otherwise the first entry could be the new window
  // itself, which has no view yet.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->native_->view;
  auto window = std::make_shared<Window>(*this, label);
  // Registered before it is built, because signals raised during the build may look the window up
  // by its label.
  windows_[label] = window;
  WindowOptions local = options;
  if (local.url.starts_with(kOrigin)) local.url.erase(0, std::string_view(kOrigin).size());
  WindowEvents::build(*window, local, related);
  return window;
}

WindowPtr Shell::find(const std::string& label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

// Gives a copy with its own references, so a caller may close windows while it walks the list.
std::vector<WindowPtr> Shell::windows() const {
  std::vector<WindowPtr> all;
  for (const auto& [label, window] : windows_) all.push_back(window);
  return all;
}

void Shell::broadcast(const Json& message, const std::optional<std::string>& target) {
  // A target that matches no window is no error; the message simply goes nowhere.
  for (const auto& window : windows())
    if (!target || window->label() == *target) window->push(message);
}

void Shell::forget(Window& window) {
  // The label is copied because the hook needs it after the entry is gone. The hook runs with the
  // label free again and before the check for emptiness, so a window opened from it keeps the main
  // loop running.
  std::string label = window.label();
  auto keep = find(label);  // outlives the erase, for the hook below
  windows_.erase(label);
  if (hooks_.on_destroyed) hooks_.on_destroyed(label);
  if (windows_.empty()) gtk_main_quit();
}

void WindowEvents::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Shell* self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tarnwick");
  webkit_application_info_set_version(info, TARNWICK_VERSION_MAJOR, TARNWICK_VERSION_MINOR, TARNWICK_VERSION_PATCH);
  // The session's capabilities report this name and version to the WebDriver client.
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

WebKitWebView* WindowEvents::on_create_web_view(WebKitAutomationSession*, Shell* self) {
  // The session is given the view of a window that already exists, not a new one. Without a
  // provider, or when it finds no window, the answer is null.
  WindowPtr window = self->automation_window_ ? self->automation_window_() : nullptr;
  return window ? window->native_->view : nullptr;
}

// ---- window options from a page ----

namespace {

// Every option may be left out or null; one of another type is named.
template <class T>
Field<WindowOptions> option(std::string_view name, T WindowOptions::*member) {
  Field<WindowOptions> typed = field(name, member);
  // Wraps the field's own reader to replace its fault with one that names the option. The name is
  // kept as a view, so it must refer to text that lives as long as the table, as the literals
  // below do.
  return {name, true, [name, read = typed.read](WindowOptions& options, const Json& value) {
            try {
              read(options, value);
            } catch (const ReadFault&) {
              throw ReadFault{"window option " + std::string(name) + " has the wrong type"};
            }
          }};
}

const std::vector<Field<WindowOptions>>& window_option_fields() {
  using O = WindowOptions;
  // Built on the first call and shared from then on. The names are the page's spelling, such as
  // minWidth, and must match what pages send.
  static const std::vector<Field<O>> fields = {
      option("url", &O::url),
      option("title", &O::title),
      option("width", &O::width),
      option("height", &O::height),
      option("minWidth", &O::min_width),
      option("minHeight", &O::min_height),
      option("x", &O::x),
      option("y", &O::y),
      option("resizable", &O::resizable),
      option("minimizable", &O::minimizable),
      option("maximizable", &O::maximizable),
      option("visible", &O::visible),
      option("center", &O::center),
  };
  return fields;
}

}  // namespace

std::variant<WindowOptions, std::string> parse_window_options(const Json& options) {
  // Checked first, so that an array or a bare value gets a message of its own.
  if (!options.is_object()) return std::string("window options must be an object");
  try {
    return read_record(options, "WindowOptions", window_option_fields());
  } catch (const ReadFault& fault) {
    // The fault ends here and becomes the error text, so callers check the variant and need not
    // catch a ReadFault.
    return fault.message;
  }
}

}  // namespace tarnwick::shell
