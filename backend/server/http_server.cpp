/*
 * Serves the pages, their commands and their WebSockets over HTTP or HTTPS from one io_context.
 * accept() hands a connection to an HttpSession, which reads a request, routes it, answers through
 * finish() and reads the next; an upgrade moves the stream into a SocketSession. Impl holds the
 * sessions, the throttle and the page map without a lock, so work done on another thread, such as
 * a password check, posts its result back to the io_context before it touches them. A run's events
 * go to the page that asked and, as a status, to the other open pages. listen() must succeed
 * before run().
 */
#include "server/http_server.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <charconv>
#include <deque>
#include <map>

#include "app/library_roots.hpp"
#include "app/page_assets.hpp"
#include "app/protocol.hpp"
#include "core/json.hpp"
#include "server/arr_hook.hpp"
#include "server/page_requests.hpp"
#include "server/web_rules.hpp"

namespace tarnwick::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Bounds on what one client may hold: connections, header and body sizes,
// the time a request may take to arrive, what may wait to go out to a page.
constexpr size_t kMostConnections = 256;
constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kSmallBody = 16 * 1024;           // sign-in, sign-out, a webhook
constexpr size_t kCommandBody = 64 * 1024 * 1024;  // the selections of a large library
constexpr size_t kHookBody = 1024 * 1024;          // a season's import, with its episodes' texts
// One deadline for header and body together, set in read_next(); it also ends a kept connection on
// which no new request comes.
constexpr auto kRequestTime = 30s;
constexpr auto kHandshakeTime = 10s;
constexpr size_t kPageMessage = 4 * 1024;         // a page sends nothing over its socket but control frames
constexpr size_t kMostQueued = 64 * 1024 * 1024;  // a page this far behind is dropped

constexpr const char* kCookie = "tarnwick_session";
constexpr const char* kTokenHeader = "X-Tarnwick-Token";
constexpr const char* kPageHeader = "X-Tarnwick-Page";

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Beast writes HTTP/1.1 as 11. The headers common to all answers and the content length are added
// later, in finish().
Response text_response(http::status status, std::string text, const char* type = "text/plain; charset=utf-8") {
  Response response{status, 11};
  response.set(http::field::content_type, type);
  response.body() = std::move(text);
  return response;
}

Response json_response(http::status status, const Json& value) {
  return text_response(status, value.dump(), "application/json");
}

// 303 makes the browser fetch the location with GET, also after the sign-in form's POST.
Response redirect(const std::string& location) {
  Response response{http::status::see_other, 11};
  response.set(http::field::location, location);
  return response;
}

// The target's path without its query.
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

bool is_page(std::string_view path) { return path.ends_with(".html"); }

}  // namespace

// A page's WebSocket, as the rest of the server sees it.
class PageSocket {
 public:
  // The base has no template parameter, so one map can hold sockets over plain and over TLS
  // streams.
  virtual ~PageSocket() = default;
  virtual void push(std::shared_ptr<const std::string> text) = 0;  // on the server's thread
  virtual void close() = 0;
  std::string cookie;  // of the session that opened it
  // 0 until the handshake is done; SocketSession::opened() gives the number.
  uint64_t id = 0;
};

struct HttpServer::Impl {
  // The parameters hide the members of the same name and have been moved from by the time sessions
  // is built, hence this->config. It also needs config to be declared before sessions.
  Impl(std::shared_ptr<AppState> state, ServerConfig config)
      : state(std::move(state)), config(std::move(config)), sessions(this->config.options.idle) {}

  std::shared_ptr<AppState> state;
  ServerConfig config;
  Sessions sessions;
  SignInThrottle throttle;
  // Weak, so the map keeps no page alive: a socket lives by its pending operations and its
  // destructor takes the entry out.
  std::map<uint64_t, std::weak_ptr<PageSocket>> pages;
  // Starts at 1, which leaves 0 to mean "no page" in page_request() and in a socket that never
  // opened.
  uint64_t next_page = 1;
  size_t connections = 0;
  // The run under way (or last ended) as every browser sees it.
  std::optional<Json> run_status;
  // Password checks take tens of milliseconds each; they run beside the
  // server's thread and are joined before it goes.
  asio::thread_pool hashing{2};
  // Empty when the server speaks plain HTTP. listen() fills it before the first accept, and
  // accept() picks the kind of stream by it.
  std::optional<ssl::context> tls;
  // Declared after what the connections use, so the handlers it still holds
  // go before those.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};

  bool secure() const { return tls.has_value(); }
  // When `tarnwick-cli user` changed the accounts, the sessions they no
  // longer allow end.
  void follow_accounts();
  // The write time of the accounts last applied to the sessions, not of those last seen; see
  // follow_accounts().
  std::filesystem::file_time_type accounts_written{};
  void accept();
  template <class Stream>
  void serve(Stream stream);
  void push_to_pages(const Json& push, const std::optional<std::string>& cookie = std::nullopt);
  void note_run(const std::string& command, const RunEvent& event);
  ChannelPtr page_channel(const std::string& cookie, uint64_t page, uint64_t id);
};

namespace {

using Impl = HttpServer::Impl;

// Counts a connection while it lives.
class ConnectionSlot {
 public:
  // Held as a member by both kinds of session, so the count falls on whichever way a connection
  // ends.
  explicit ConnectionSlot(Impl& server) : server_(server) { ++server_.connections; }
  ~ConnectionSlot() { --server_.connections; }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  Impl& server_;
};

// A message on a page's channel: posted to the server's thread, which sends
// it on the page's socket in the order sent.
class SocketChannel : public Channel {
 public:
  SocketChannel(asio::io_context& io, std::weak_ptr<PageSocket> page, uint64_t id)
      : io_(io), page_(std::move(page)), id_(id) {}
  void send(const RunEvent& event) override {
    // The text is made on the caller's thread, and only the finished string crosses to the
    // server's.
    auto text = std::make_shared<const std::string>(channel_push(id_, to_json(event)).dump());
    asio::post(io_, [page = page_, text] {
      // The page may have gone between the send and this handler; its message is then dropped.
      if (auto socket = page.lock()) socket->push(text);
    });
  }

 private:
  asio::io_context& io_;
  std::weak_ptr<PageSocket> page_;
  uint64_t id_;
};

// A run's channel, told also to every browser: one run per server, seen by all.
class WatchedRun : public Channel {
 public:
  WatchedRun(Impl& server, std::string command, ChannelPtr page)
      : server_(server), command_(std::move(command)), page_(std::move(page)) {}
  void send(const RunEvent& event) override {
    page_->send(event);
    // The event is copied into the handler, since the caller's reference need not last until it
    // runs.
    asio::post(server_.io, [&server = server_, command = command_, event] { server.note_run(command, event); });
  }

 private:
  Impl& server_;
  std::string command_;
  ChannelPtr page_;
};

template <class Stream>
class SocketSession : public PageSocket, public std::enable_shared_from_this<SocketSession<Stream>> {
 public:
  SocketSession(Impl& server, Stream stream) : server_(server), slot_(server), socket_(std::move(stream)) {}
  // For a socket whose handshake failed the id is still 0, which is no key in the map, so nothing
  // is erased.
  ~SocketSession() override { server_.pages.erase(id); }

  void accept(Request request, std::string session_cookie) {
    cookie = std::move(session_cookie);
    // The timeout set for the HTTP request would cut the socket off after seconds. The WebSocket
    // layer brings its own, with pings to an idle peer, and the two must not run together.
    beast::get_lowest_layer(socket_).expires_never();
    socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    socket_.read_message_max(kPageMessage);
    socket_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->opened();
    });
  }

  void close() override {
    // The flag lets async_close start once only, and from then on push() drops what it is given.
    if (std::exchange(closing_, true)) return;
    socket_.async_close(websocket::close_code::normal, [self = this->shared_from_this()](beast::error_code) {});
  }

  void push(std::shared_ptr<const std::string> text) override {
    if (closing_) return;
    // Counts the message being written as well as those behind it. With 60 MiB waiting, a push of
    // 5 MiB makes 65, over the limit of 64, so the page is closed and can connect anew.
    queued_bytes_ += text->size();
    if (queued_bytes_ > kMostQueued) {
      closing_ = true;
      socket_.async_close(websocket::close_code::try_again_later,
                          [self = this->shared_from_this()](beast::error_code) {});
      return;
    }
    queue_.push_back(std::move(text));
    // A WebSocket stream allows one write at a time. The message being written stays at the front
    // of the queue, so a size of 1 means that none was under way: a first push starts writing, a
    // second finds size 2 and waits for write_next() to reach it.
    if (queue_.size() == 1) write_next();
  }

 private:
  void opened() {
    // The number comes first, as the greeting carries it. The page sends it back in the
    // X-Tarnwick-Page header, by which page_request() finds the socket for its channels.
    id = server_.next_page++;
    server_.pages[id] = this->shared_from_this();
    push(std::make_shared<const std::string>(hello_push(id).dump()));
    // A page opened in the middle of a run gets the latest status at once instead of at the next
    // event. The status of a run that has ended is sent too.
    if (server_.run_status)
      push(std::make_shared<const std::string>(
          event_push(name_of(AppEvent::server_run), *server_.run_status).dump()));
    read_next();
  }

  // Reading keeps the socket's pings and its close going; a page says nothing.
  void read_next() {
    // The pending read also holds the shared pointer that keeps an idle socket alive. When it
    // fails, the session goes as soon as no write or close holds it.
    socket_.async_read(incoming_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      self->incoming_.clear();
      self->read_next();
    });
  }

  void write_next() {
    socket_.text(true);
    // The buffer points into the front string, so that string may leave the queue only in the
    // completion handler.
    socket_.async_write(asio::buffer(*queue_.front()), [self = this->shared_from_this()](beast::error_code ec, size_t) {
      self->queued_bytes_ -= self->queue_.front()->size();
      self->queue_.pop_front();
      if (ec) {
        // After a failed write nothing more can go out; the flag stops later pushes from filling a
        // queue that is no longer emptied.
        self->closing_ = true;
        self->queue_.clear();
        return;
      }
      if (!self->queue_.empty()) self->write_next();
    });
  }

  Impl& server_;
  ConnectionSlot slot_;
  websocket::stream<Stream> socket_;
  beast::flat_buffer incoming_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  size_t queued_bytes_ = 0;
  bool closing_ = false;
};

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  // One connection, its requests answered one after the other. Only the handlers of pending
  // operations own the session, so each path through a request must end in finish(), in an upgrade
  // or in work that leads to finish(); a path that simply returns drops the connection without an
  // answer.
  HttpSession(Impl& server, Stream stream) : server_(server), slot_(server), stream_(std::move(stream)) {}

  void read_next() {
    // A parser reads one message only, so each request gets a new one. buffer_ is kept, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The widest limit stands for now, because the path that decides the real one is known only
    // after the header; on_header() narrows it.
    parser_->body_limit(kCommandBody);
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
  }

 private:
  // ---- reading ----

  void on_header(beast::error_code ec) {
    if (ec == http::error::header_limit)
      return finish(text_response(http::status::request_header_fields_too_large, "the request's header is too large"),
                    false);
    // A timeout, a closed connection or a malformed header ends here without an answer.
    if (ec) return;
    const auto& request = parser_->get();
    host_ = std::string(request[http::field::host]);
    if (!host_allowed(host_, server_.config.options.host_names))
      return finish(text_response(http::status::misdirected_request, "this server does not answer to the host " +
                                                                         host_ + " (serve --host NAME adds a name)"),
                    false);
    // Comes before the session is looked up, so that a user just removed from the accounts is not
    // let in by an old cookie.
    server_.follow_accounts();
    if (auto cookie = cookie_value(request[http::field::cookie], kCookie)) {
      session_ = server_.sessions.find(*cookie, Clock::now());
      // cookie_ is set only for a session that was found; an empty one means "not signed in" to
      // the second lookup below.
      if (session_) cookie_ = *cookie;
    }
    if (websocket::is_upgrade(request)) return upgrade();
    // Only a signed-in page sends a command's large body.
    auto path = path_of(request.target());
    // Without a session even /api/request gets the small limit: a body of 1 MiB there is refused
    // before it is read, while a signed-in page may send 64 MiB.
    size_t limit = session_ && path == "/api/request" ? kCommandBody : path == "/hooks/arr" ? kHookBody : kSmallBody;
    auto length = parser_->content_length();
    // An announced length is refused here, before any of the body is read. The connection is
    // closed then, as the unread body would be taken for the next request.
    if (length && *length > limit)
      return finish(text_response(http::status::payload_too_large, "the request's body is too large"), false);
    // A chunked body announces no length, so the limit must also hold while it is read.
    parser_->body_limit(limit);
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec == http::error::body_limit)
        return self->finish(text_response(http::status::payload_too_large, "the request's body is too large"), false);
      if (ec) return;
      self->request_ = self->parser_->release();
      // Looked up again: another connection may have signed the session out
      // while the body arrived.
      self->session_ = self->cookie_.empty() ? nullptr : self->server_.sessions.find(self->cookie_, Clock::now());
      self->route();
    });
  }

  void upgrade() {
    Request request = parser_->release();
    if (path_of(request.target()) != "/api/socket")
      return finish(text_response(http::status::not_found, "no socket here"), false);
    if (!session_) return finish(text_response(http::status::unauthorized, "sign in first"), false);
    // Browsers let a page of any site open a WebSocket to any host, so the Origin has to be
    // compared here.
    if (!same_origin(request[http::field::origin], host_))
      return finish(text_response(http::status::forbidden, "the socket was opened by a page of another site"), false);
    // The stream moves to the new session, and this one ends when its handler returns. Nothing
    // here may use stream_ afterwards.
    auto socket = std::make_shared<SocketSession<Stream>>(server_, std::move(stream_));
    socket->accept(std::move(request), cookie_);
  }

  // ---- answering ----

  void route() {
    // The order of the checks matters: the webhook comes before the Origin check, which it could
    // not meet, and sign-in before the session check, as it has no session yet. Whatever stands
    // below the token check needs all three: Origin, session and token.
    std::string_view path = path_of(request_.target());
    auto method = request_.method();
    if (method == http::verb::get || method == http::verb::head) return get(path);
    if (method != http::verb::post) return finish(text_response(http::status::method_not_allowed, "GET or POST"));
    // Sent by a library manager, not a page: its key stands for the session.
    if (path == "/hooks/arr") return arr_hook();
    // Every change comes from a page of ours: a form or a script of another
    // site sends its own Origin, or none.
    if (!same_origin(request_[http::field::origin], host_))
      return finish(text_response(http::status::forbidden, "the request comes from a page of another site"));
    if (path == "/api/signin") return sign_in();
    if (!session_) return finish(json_response(http::status::unauthorized, Json{{"err", "sign in first"}}));
    // The cookie alone is not enough. A page reads the token from /api/session and sends it in a
    // header.
    if (!tokens_equal(std::string(request_[kTokenHeader]), session_->token))
      return finish(json_response(http::status::forbidden, Json{{"err", "the request lacks this session's token"}}));
    if (path == "/api/signout") return sign_out();
    if (path == "/api/request") return page_request();
    finish(text_response(http::status::not_found, "nothing here"));
  }

  void get(std::string_view path) {
    if (path == "/") return finish(redirect(session_ ? "/server.html" : "/signin.html"));
    if (path == "/api/session") {
      if (!session_) return finish(json_response(http::status::unauthorized, Json{{"err", "sign in first"}}));
      // The only answer here that carries the token; finish() marks it no-store.
      return finish(json_response(http::status::ok, Json{{"user", session_->user},
                                                         {"role", role_name(session_->role)},
                                                         {"token", session_->token},
                                                         {"version", TARNWICK_VERSION}}));
    }
    // The code of the pages is no secret; the pages themselves need a session.
    if (is_page(path) && path != "/signin.html" && !session_) return finish(redirect("/signin.html"));
    const Asset* asset = find_asset(path);
    if (!asset) return finish(text_response(http::status::not_found, "no page at " + std::string(path)));
    Response response =
        text_response(http::status::ok, std::string(asset->bytes), std::string(asset->content_type).c_str());
    // A browser keeps a file under /assets/ for a year (31536000 s) without asking again, so
    // changed contents need a new name there. The others are checked with the server at each use.
    response.set(http::field::cache_control, path.starts_with("/assets/") ? "max-age=31536000, immutable" : "no-cache");
    finish(std::move(response));
  }

  void sign_in() {
    auto fields = form_fields(request_.body());
    std::string name = fields["name"], password = fields["password"];
    std::string client = client_key();
    std::string user_key = "user " + name;
    auto now = Clock::now();
    // Failures are counted by client and by name, and the longer wait holds: 0 s for the client
    // and 12 s for the name make 12 s.
    auto wait =
        std::max(server_.throttle.wait(client, now).value_or(0s), server_.throttle.wait(user_key, now).value_or(0s));
    if (wait > 0s) return finish(too_many(wait));
    // Read anew each time: `tarnwick-cli user` may have changed the accounts.
    auto loaded = load_users(server_.config.users_file);
    std::optional<User> user;
    if (auto* users = std::get_if<std::vector<User>>(&loaded))
      if (const User* found = find_user(*users, name)) user = *found;
    std::string hash = user ? user->password_hash : "";
    // User and hash are copied into the task, as the list they came from ends with this function.
    // An unknown name takes the same way; the empty user then makes signed_in() fail.
    asio::post(server_.hashing, [self = this->shared_from_this(), hash, password, user, client, user_key] {
      bool matches = verify_secret(hash, password);
      // Back on the server's thread, because signed_in() changes the throttle and the sessions and
      // writes to the stream.
      asio::post(self->server_.io, [self, matches, user, client, user_key] {
        self->signed_in(matches ? user : std::nullopt, client, user_key);
      });
    });
  }

  void signed_in(const std::optional<User>& user, const std::string& client, const std::string& user_key) {
    auto& throttle = server_.throttle;
    if (!user) {
      // Both counts rise, and the answer is the same for an unknown name and a wrong password.
      throttle.failed(client, Clock::now());
      throttle.failed(user_key, Clock::now());
      return finish(redirect("/signin.html?failed"));
    }
    throttle.succeeded(client);
    throttle.succeeded(user_key);
    std::string cookie = server_.sessions.open(*user, Clock::now());
    Response response = redirect("/server.html");
    // Browsers do not take a Secure cookie over plain HTTP, so the attribute is set only with TLS;
    // otherwise nobody could sign in there.
    response.set(http::field::set_cookie, std::string(kCookie) + "=" + cookie + "; Path=/; HttpOnly; SameSite=Strict" +
                                              (server_.secure() ? "; Secure" : ""));
    finish(std::move(response));
  }

  void arr_hook() {
    // As a header, or as the password of the manager's Username and Password.
    std::string key(request_["X-Api-Key"]);
    // The header wins when both are sent. A request with no key at all is answered below without
    // counting as a failed attempt.
    if (key.empty()) key = basic_password(request_[http::field::authorization]).value_or("");
    if (key.empty())
      return finish(json_response(http::status::unauthorized, Json{{"err", "send the API key as X-Api-Key"}}));
    std::string client = client_key();
    if (auto wait = server_.throttle.wait(client, Clock::now())) return finish(too_many(*wait));
    // If the accounts cannot be read, no user is collected and the key counts as unknown.
    auto loaded = load_users(server_.config.users_file);
    std::vector<User> keyed;
    if (auto* users = std::get_if<std::vector<User>>(&loaded))
      for (const User& user : *users)
        if (user.api_key_hash) keyed.push_back(user);
    asio::post(server_.hashing, [self = this->shared_from_this(), keyed, key, client] {
      std::optional<User> owner;
      // The key does not say whose it is, so it is tried against each stored hash. The loop goes
      // on after a match, which keeps the number of checks the same for every key.
      for (const User& user : keyed)
        if (verify_secret(*user.api_key_hash, key)) owner = user;
      if (keyed.empty()) verify_secret("", key);  // as long as a check of one
      asio::post(self->server_.io, [self, owner, client] { self->hook_from(owner, client); });
    });
  }

  void hook_from(const std::optional<User>& owner, const std::string& client) {
    // The checks run from the caller to the content: first the key, then the role, and only then
    // is the body parsed.
    if (!owner) {
      server_.throttle.failed(client, Clock::now());
      return finish(json_response(http::status::unauthorized, Json{{"err", "the API key is not known"}}));
    }
    if (owner->role != Role::admin)
      return finish(
          json_response(http::status::forbidden, Json{{"err", "the key's user is a viewer and may not change files"}}));
    auto parsed = parse_external_json(request_.body());
    if (auto* fault = std::get_if<JsonFault>(&parsed))
      return finish(json_response(http::status::bad_request, Json{{"err", json_fault_text(*fault)}}));
    auto read = read_hook_event(std::get<Json>(parsed));
    if (auto* fault = std::get_if<std::string>(&read))
      return finish(json_response(http::status::bad_request, Json{{"err", *fault}}));
    auto& event = std::get<HookEvent>(read);
    if (event.kind == HookEvent::Kind::test)
      return finish(json_response(http::status::ok, Json{{"ok", "Tarnwick is listening"}}));
    if (event.kind == HookEvent::Kind::other)
      return finish(json_response(http::status::ok, Json{{"ok", "nothing to do on " + event.event_type}}));
    // One path outside the libraries refuses the whole event. The check runs over all paths before
    // the queue gets any, so no part of a refused import is tidied.
    for (const std::string& path : event.paths)
      if (!inside_library_roots(server_.state->library_roots, path))
        return finish(json_response(http::status::forbidden,
                                    Json{{"err", path + " lies outside the libraries this server opens"}}));
    if (!server_.config.tidy_queue)
      return finish(
          json_response(http::status::service_unavailable, Json{{"err", "this server tidies no imported files"}}));
    server_.config.tidy_queue->add(event.paths);
    // 202, as the files are only queued: the manager does not learn from this answer how the
    // tidying went.
    finish(json_response(http::status::accepted, Json{{"queued", event.paths}}));
  }

  std::string client_key() {
    beast::error_code ec;
    // The address without the port, so that attempts over several connections count together. A
    // peer already gone has no address and falls under "unknown".
    auto endpoint = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
    return "client " + (ec ? std::string("unknown") : endpoint.address().to_string());
  }

  static Response too_many(Clock::duration wait) {
    // Rounded up, so that a client that obeys does not come back too early: 1.2 s is told as 2.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    Response response = text_response(http::status::too_many_requests,
                                      "Too many failed attempts: try again in " + std::to_string(seconds) + " s.");
    response.set(http::field::retry_after, std::to_string(seconds));
    return response;
  }

  void sign_out() {
    // The session ends first, then the sockets opened with its cookie are closed, other tabs
    // included. Otherwise they would stay open until the next push found their session gone.
    server_.sessions.close(cookie_);
    for (auto& [id, weak] : server_.pages)
      if (auto page = weak.lock(); page && page->cookie == cookie_) page->close();
    // The pointer led to the session just closed and must not be used again.
    session_ = nullptr;
    Response response = json_response(http::status::ok, Json{{"ok", nullptr}});
    // Max-Age=0 makes the browser drop the cookie; name and path must match those set in
    // signed_in().
    response.set(http::field::set_cookie, std::string(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
                                              (server_.secure() ? "; Secure" : ""));
    finish(std::move(response));
  }

  void page_request() {
    auto parsed = parse_external_json(request_.body());
    if (auto* fault = std::get_if<JsonFault>(&parsed))
      return finish(json_response(http::status::bad_request, Json{{"err", json_fault_text(*fault)}}));
    Json message = std::get<Json>(std::move(parsed));
    // from_chars leaves the value alone when the header is missing or no number. It stays 0 then,
    // no page has that number, and the channel comes out null.
    uint64_t page = 0;
    auto page_text = request_[kPageHeader];
    std::from_chars(page_text.data(), page_text.data() + page_text.size(), page);
    // A body that is not an object, or has no text as "cmd", gives an empty command here; the
    // message itself is still passed on for an answer.
    std::string command =
        message.is_object() && message.value("cmd", Json()).is_string() ? message["cmd"].get<std::string>() : "";
    Impl& server = server_;
    std::string cookie = cookie_;
    // The decoder holds copies of cookie, page number and command instead of reading them from
    // this session, whose fields reset_and_read() clears for the next request.
    ChannelDecoder decode = [&server, cookie, page, command](const Json& value) -> ChannelPtr {
      auto id = channel_id(value);
      ChannelPtr channel = id ? server.page_channel(cookie, page, *id) : nullptr;
      // For the commands takes_channel() names, the page's channel is wrapped, so that the other
      // browsers follow the run too.
      if (channel && takes_channel(command))
        channel = std::make_shared<WatchedRun>(server, command, channel);
      return channel;
    };
    // The reply may come from another thread, so the answer is posted to the server's. The
    // captured pointer keeps the connection alive for as long as the command takes.
    ReplyFn reply = [self = this->shared_from_this()](Reply answer) {
      bool ok = answer.ok;
      // The reply's text is put in as it is, so it must be JSON already: 3 becomes {"ok":3}. A
      // failed command is told by "err" in the body, with the HTTP status still 200.
      std::string body = std::string(ok ? "{\"ok\":" : "{\"err\":") + std::move(answer).take_text() + "}";
      asio::post(self->server_.io, [self, body = std::move(body)]() mutable {
        self->finish(text_response(http::status::ok, std::move(body), "application/json"));
      });
    };
    answer_page_request(server_.state, message, session_->role, decode, reply);
  }

  // Sends `response` with the headers every answer carries, then reads the
  // next request (or closes, after a fault in the request).
  void finish(Response response, bool keep_open = true) {
    response.set(http::field::server, "Tarnwick");
    response.set("Content-Security-Policy", std::string(kContentSecurityPolicy) + "; frame-ancestors 'self'");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "SAMEORIGIN");
    // Not "no-referrer": with it a browser sends "Origin: null" on a form post.
    response.set("Referrer-Policy", "same-origin");
    // An answer that set its own caching, as the assets do, keeps it; the rest is not to be
    // stored.
    if (!response.count(http::field::cache_control)) response.set(http::field::cache_control, "no-store");
    // A refusal made in on_header() comes before request_ is filled, so request_ cannot tell there
    // whether to close; keep_open does.
    response.keep_alive(keep_open && request_.keep_alive());
    if (request_.method() == http::verb::head) response.body().clear();
    response.prepare_payload();
    // async_write only refers to the message, so it must live in the session until the handler has
    // run.
    response_ = std::make_shared<Response>(std::move(response));
    // A new deadline, because the one from read_next() may have passed while a command ran or a
    // password was checked, and the write would then time out at once.
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    http::async_write(stream_, *response_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      bool again = !ec && self->response_->keep_alive();
      self->response_.reset();
      if (again) return self->reset_and_read();
      beast::error_code ignored;
      // Only the sending side is shut, after the whole answer is written, so the client sees its
      // end.
      beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  void reset_and_read() {
    // Nothing of the last request may carry over: the next header decides anew who is asking.
    request_ = {};
    session_ = nullptr;
    cookie_.clear();
    read_next();
  }

  Impl& server_;
  ConnectionSlot slot_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request request_;
  std::shared_ptr<Response> response_;
  std::string host_;
  std::string cookie_;
  Session* session_ = nullptr;  // valid on the server's thread until it next waits
};

}  // namespace

template <class Stream>
void Impl::serve(Stream stream) {
  // The read that starts here holds the only lasting reference to the session.
  std::make_shared<HttpSession<Stream>>(*this, std::move(stream))->read_next();
}

void Impl::accept() {
  acceptor.async_accept(io, [this](beast::error_code ec, tcp::socket socket) {
    // The acceptor was closed or cancelled; accepting again would only fail the same way.
    if (ec == asio::error::operation_aborted) return;
    // Above the limit the socket is not handed on and closes unanswered when the handler returns,
    // while accepting goes on.
    if (!ec && connections < kMostConnections) {
      if (!tls) {
        serve(beast::tcp_stream(std::move(socket)));
      } else {
        // Shared, because the stream has to outlive this handler until the handshake is done; only
        // then is it moved into a session.
        auto stream = std::make_shared<beast::ssl_stream<beast::tcp_stream>>(std::move(socket), *tls);
        beast::get_lowest_layer(*stream).expires_after(kHandshakeTime);
        stream->async_handshake(ssl::stream_base::server, [this, stream](beast::error_code ec) {
          if (!ec) serve(std::move(*stream));
        });
      }
    }
    accept();
  });
}

void Impl::follow_accounts() {
  // Runs for each request, so the usual case is one look at the file's write time. The time is
  // noted only after the accounts were loaded: a file that cannot be read now is tried again at
  // the next request, and the sessions stay as they are until then.
  std::error_code ec;
  auto written = std::filesystem::last_write_time(config.users_file, ec);
  if (ec || written == accounts_written) return;
  auto loaded = load_users(config.users_file);
  if (auto* users = std::get_if<std::vector<User>>(&loaded)) {
    sessions.keep_only(*users);
    accounts_written = written;
  }
}

void Impl::push_to_pages(const Json& push, const std::optional<std::string>& cookie) {
  // Turned into text once and shared by the queues of all the pages.
  auto text = std::make_shared<const std::string>(push.dump());
  for (auto& [id, weak] : pages) {
    auto page = weak.lock();
    if (!page || (cookie && page->cookie != *cookie)) continue;
    // A page whose session ended hears no more.
    if (sessions.alive(page->cookie, Clock::now()))
      page->push(text);
    else
      page->close();
  }
}

void Impl::note_run(const std::string& command, const RunEvent& event) {
  // Kept for pages that open later, which get it in SocketSession::opened(); each event replaces
  // the one before.
  run_status = Json{{"command", command}, {"message", to_json(event)}};
  push_to_pages(event_push(name_of(AppEvent::server_run), *run_status));
}

ChannelPtr Impl::page_channel(const std::string& cookie, uint64_t page, uint64_t id) {
  // Null for a number that is unknown or whose socket has gone; the caller passes that on as "no
  // channel".
  auto found = pages.find(page);
  if (found == pages.end()) return nullptr;
  auto socket = found->second.lock();
  // A page of another session is not this caller's to send to.
  if (!socket || socket->cookie != cookie) return nullptr;
  return std::make_shared<SocketChannel>(io, socket, id);
}

HttpServer::HttpServer(std::shared_ptr<AppState> state, ServerConfig config)
    : impl_(std::make_unique<Impl>(std::move(state), std::move(config))) {}

HttpServer::~HttpServer() {
  // run() must have returned before the server is destroyed. Password checks still under way refer
  // to Impl and post to its io_context, so they are joined before Impl goes.
  stop();
  impl_->hashing.join();
}

std::optional<std::string> HttpServer::listen() {
  const ServeOptions& o = impl_->config.options;
  // tls_key is read whenever tls_cert is set, so the options must give both.
  if (o.tls_cert) {
    try {
      ssl::context context(ssl::context::tls_server);
      context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                          ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
      context.use_certificate_chain_file(o.tls_cert->string());
      context.use_private_key_file(o.tls_key->string(), ssl::context::pem);
      // Filled only once certificate and key have loaded, so a failure leaves tls empty.
      impl_->tls.emplace(std::move(context));
    } catch (const boost::system::system_error& error) {
      return "cannot load the certificate " + o.tls_cert->string() + " and key " + o.tls_key->string() + ": " +
             error.code().message();
    }
  }
  beast::error_code ec;
  // make_address reads numbers only, no names, so "localhost" is turned into the IPv4 loopback
  // here and any other name is refused below.
  tcp::endpoint endpoint(asio::ip::make_address(o.address == "localhost" ? "127.0.0.1" : o.address, ec), o.port);
  if (ec) return o.address + " is not an IP address";
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted server bind while old connections to the port are still winding down. Each
  // step runs only if the last one worked, so ec keeps the first failure for the message.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return "cannot listen on " + o.address + ":" + std::to_string(o.port) + ": " + ec.message();
  impl_->accept();
  return std::nullopt;
}

// Asks the socket, not the options: with port 0 the system picks one, and this tells which. It
// needs a successful listen().
uint16_t HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

// Blocks until stop(); the thread that calls it is the "server's thread" on which the handlers
// run.
void HttpServer::run() { impl_->io.run(); }

// May be called from another thread. run() returns without waiting for open connections, whose
// handlers go with the io_context.
void HttpServer::stop() { impl_->io.stop(); }

}  // namespace tarnwick::server
