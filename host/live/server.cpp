#include "server.h"

// Boost 1.74's coroutine header uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cmath>
#include <deque>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "bench.h"
#include "catalogue.h"
#include "element_json.h"
#include "render_command.h"
#include "feed.h"
#include "record.h"
#include "udp.h"

extern "C" {
extern const char zaz_page_html_begin[], zaz_page_html_end[];
extern const char zaz_page_js_begin[], zaz_page_js_end[];
extern const char zaz_page_css_begin[], zaz_page_css_end[];
}

namespace panel_host {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t message_limit = 65536;
// Past this a page's message is cut off with the connection; between the
// two it is read whole and answered with an error.
constexpr std::size_t read_limit = 1 << 20;
constexpr std::size_t queue_limit = 256;  // messages a slow page may fall behind by
constexpr auto state_period = std::chrono::milliseconds(100);
constexpr auto watch_period = std::chrono::milliseconds(250);
constexpr auto feed_period = std::chrono::milliseconds(250);
constexpr auto record_period = std::chrono::seconds(1);

// File names the user gave may not be UTF-8; a message still goes out.
std::string text_of(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// A page message that does not hold: answered with an error, nothing done.
struct BadMessage {
  std::string why;
};

uint32_t token_of(const json& m) {
  const auto it = m.find("token");
  if (it == m.end() || !it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 0xFFFFFFFFll)
    throw BadMessage{"'token' must be a whole number from 0 to 4294967295"};
  return static_cast<uint32_t>(it->get<int64_t>());
}

double number_of(const json& m, const char* field, bool words) {
  const auto it = m.find(field);
  if (it != m.end() && it->is_number()) return it->get<double>();
  if (words && it != m.end() && it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    if (s == "nan") return NAN;
    if (s == "inf") return INFINITY;
    if (s == "-inf") return -INFINITY;
  }
  throw BadMessage{std::string("'") + field + "' must be a number" + (words ? " or \"nan\", \"inf\", \"-inf\"" : "")};
}

std::string string_of(const json& m, const char* field, std::size_t limit) {
  const auto it = m.find(field);
  if (it == m.end() || !it->is_string()) throw BadMessage{std::string("'") + field + "' must be a text"};
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() > limit) throw BadMessage{std::string("'") + field + "' is too long"};
  return s;
}

bool bool_of(const json& m, const char* field) {
  const auto it = m.find(field);
  if (it == m.end() || !it->is_boolean()) throw BadMessage{std::string("'") + field + "' must be true or false"};
  return it->get<bool>();
}

// The simulator feed a bench is serving with: its socket, its numbers, and
// the recording of what it delivered.
struct LiveFeed {
  Feed feed;
  asio::ip::udp::endpoint where;
  std::unique_ptr<FeedSocket> socket;
  std::unique_ptr<FlightRecorder> recorder;
  std::string record_error;
};

class Server;

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, Server& server) : ws_(std::move(socket)), server_(server) {}
  void start(http::request<http::string_body> request);
  // Queues a message.
  void send(std::shared_ptr<const std::string> data, bool binary);
  void send_json(const json& j) { send(std::make_shared<const std::string>(text_of(j)), false); }
  // Queues the changed parts of a gauge's picture. Parts not yet sent
  // gather into one frame, built from the newest picture when its turn
  // comes, so a page that falls behind skips pictures, never parts.
  void send_frame(std::size_t gauge, const Damage& parts);
  void close();

 private:
  struct Out {
    std::shared_ptr<const std::string> data;  // null for a frame until it is written
    bool binary;
    int gauge;  // a frame's gauge, or -1
  };
  void read();
  void push(Out out);
  void write();

  websocket::stream<beast::tcp_stream> ws_;
  Server& server_;
  beast::flat_buffer buffer_;
  std::deque<Out> queue_;
  std::vector<Damage> damage_;  // by gauge: parts not yet sent
  bool writing_ = false;
  bool open_ = false;
};

class Server {
 public:
  Server(asio::io_context& io, Bench& bench, tcp::endpoint where, LiveFeed* feed, std::ostream& err)
      : io_(io),
        bench_(bench),
        feed_(feed),
        err_(err),
        acceptor_(io),
        tick_(io),
        watch_(io),
        feed_timer_(io),
        signals_(io, SIGINT, SIGTERM) {
    acceptor_.open(where.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(where);
    acceptor_.listen();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }

  void start() {
    accept();
    schedule(Clock::now());
    watch();
    if (feed_ != nullptr) {
      feed_->socket->start();
      last_record_ = Clock::now();
      watch_feed();
    }
    signals_.async_wait([this](const beast::error_code&, int) { stop(); });
  }

  void stop() {
    stopping_ = true;
    beast::error_code ec;
    acceptor_.close(ec);
    tick_.cancel();
    watch_.cancel();
    feed_timer_.cancel();
    if (feed_ != nullptr) feed_->socket->close();
    for (auto& weak : sessions_)
      if (auto s = weak.lock()) s->close();
    io_.stop();
  }

  void join(const std::shared_ptr<WsSession>& s) {
    sessions_.push_back(s);
    s->send_json(bench_json("hello"));
    s->send_json(state_json());
    for (std::size_t i = 0; i < bench_.gauges().size(); ++i) {
      const Frame& f = bench_.gauges()[i].frame;
      Damage all;
      all.add_all(f.width(), f.height());
      if (!f.empty()) s->send_frame(i, all);
    }
  }

  void leave(const WsSession* s) {
    std::erase_if(sessions_, [s](const std::weak_ptr<WsSession>& w) {
      const auto p = w.lock();
      return !p || p.get() == s;
    });
  }

  void handle(WsSession& from, const std::string& text) {
    const json m = json::parse(text, nullptr, false);
    std::string type;
    try {
      if (m.is_discarded() || !m.is_object()) throw BadMessage{"not a JSON object"};
      const auto t = m.find("type");
      if (t == m.end() || !t->is_string()) throw BadMessage{"no 'type'"};
      type = t->get<std::string>();
      dispatch(from, type, m);
    } catch (const BadMessage& e) {
      from.send_json({{"type", "error"}, {"message", e.why}, {"request", type}});
    } catch (const ScenarioError& e) {
      from.send_json({{"type", "error"}, {"message", e.what()}, {"request", type}});
    } catch (const RenderError& e) {
      from.send_json({{"type", "error"}, {"message", e.what()}, {"request", type}});
    }
  }

  // The message carrying `parts` of a gauge's newest picture.
  std::shared_ptr<const std::string> frame_message(std::size_t i, const Damage& parts) {
    const BenchGauge& g = bench_.gauges().at(i);
    return std::make_shared<const std::string>(
        g.frame.message(static_cast<uint8_t>(i), static_cast<uint32_t>(g.frame_cycle), parts));
  }

  void refuse(WsSession& from, const std::string& why) {
    from.send_json({{"type", "error"}, {"message", why}, {"request", ""}});
  }

  std::shared_ptr<http::response<http::string_body>> respond(const http::request<http::string_body>& req);

  // A datagram from the feed: a data set sets the feed layer, which the
  // next cycle reads (the bench keeps its own clock).
  void take_datagram(std::string_view datagram, const asio::ip::udp::endpoint& from) {
    const auto now = Clock::now();
    if (feed_->feed.take(datagram, now, bench_.variables().feed, endpoint_text(from)) && feed_->recorder)
      feed_->recorder->add(std::chrono::duration<double>(now.time_since_epoch()).count(), feed_->feed.values());
    feed_news_ = true;
  }

  // Hands the recording to its writer; says so once when it cannot write.
  void write_recording() {
    FlightRecorder* r = feed_ != nullptr ? feed_->recorder.get() : nullptr;
    if (r == nullptr) return;
    r->poll();
    const std::string e = r->error();
    if (!e.empty() && feed_->record_error != e) err_ << "panel-host: recording: " << e << std::endl;
    feed_->record_error = e;
  }

 private:
  void accept();

  void schedule(Clock::time_point at) {
    due_ = at;
    tick_.expires_at(at);
    tick_.async_wait([this](const beast::error_code& ec) {
      if (ec || stopping_) return;
      if (bench_.running()) cycle();
      const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / bench_.rate()));
      auto next = due_ + period;
      if (next < Clock::now()) next = Clock::now();  // fallen behind: don't race to catch up
      schedule(next);
    });
  }

  // A change from the page shows in the next frame at once, not a period later.
  void poke() {
    if (bench_.running()) schedule(Clock::now());
  }

  void cycle() {
    bench_.cycle();
    publish_frames();
    if (Clock::now() - last_state_ >= state_period) broadcast_state();
  }

  void publish_frames() {
    auto& gauges = bench_.gauges();
    for (std::size_t i = 0; i < gauges.size(); ++i) {
      if (gauges[i].damage.empty()) continue;
      for (auto& weak : sessions_)
        if (auto s = weak.lock()) s->send_frame(i, gauges[i].damage);
      gauges[i].damage.clear();
    }
    // A gauge that stopped, or whose variables became known after a
    // (re)load, changes what the page shows about it.
    bool news = told_.size() != gauges.size();
    for (std::size_t i = 0; i < gauges.size() && !news; ++i) news = told_[i] != told_of(gauges[i]);
    if (news) broadcast(bench_json("bench"));
  }

  static std::string told_of(const BenchGauge& g) {
    return std::to_string(g.stopped) + "/" + std::to_string(g.loads) + "/" +
           std::to_string(g.gauge->refreshed_tokens().size()) + "/" + g.error;
  }

  void broadcast(const json& j) {
    const auto text = std::make_shared<const std::string>(text_of(j));
    for (auto& weak : sessions_)
      if (auto s = weak.lock()) s->send(text, false);
  }

  void broadcast_state() {
    last_state_ = Clock::now();
    feed_news_ = false;
    broadcast(state_json());
  }

  json bench_json(const char* type) {
    json gauges = json::array();
    told_.resize(bench_.gauges().size());
    for (std::size_t i = 0; i < bench_.gauges().size(); ++i) {
      BenchGauge& g = bench_.gauges()[i];
      told_[i] = told_of(g);
      std::string title = g.gauge->name();
      for (const GaugeInfo& info : catalogue_gauges())
        if (info.module == title) title = std::string(info.title);
      gauges.push_back({{"id", i},
                        {"name", g.gauge->name()},
                        {"file", g.file},
                        {"title", title},
                        {"width", g.renderer->width()},
                        {"height", g.renderer->height()},
                        {"tooltip", g.gauge->tooltip()},
                        {"status", g.stopped ? "stopped" : "running"},
                        {"error", g.error},
                        {"loads", g.loads},
                        {"tokens", g.gauge->refreshed_tokens()}});
    }
    json variables = json::array();
    for (const Variable& v : catalogue()) {
      json readers = json::array();
      for (const GaugeInfo& info : catalogue_gauges())
        if (v.read_by(info.id)) readers.push_back(info.module);
      variables.push_back({{"token", v.token},
                           {"key", v.key},
                           {"name", v.name},
                           {"unit", v.unit},
                           {"min", v.min},
                           {"max", v.max},
                           {"section", v.section},
                           {"gauges", readers},
                           {"power", v.power}});
    }
    return {{"type", type},
            {"gauges", gauges},
            {"catalogue", variables},
            {"sections", catalogue_sections()},
            {"scenarios", bench_.scenario_names()}};
  }

  json state_json() {
    json values = json::object();
    for (const auto& [token, value] : bench_.refreshed_values()) values[std::to_string(token)] = json_number(value);
    json held = json::array();
    for (const auto& [token, value] : bench_.variables().held) held.push_back(token);
    json scenario = nullptr;
    if (const auto& p = bench_.playback())
      scenario = {{"name", p->name},
                  {"title", p->scenario.title},
                  {"duration", p->scenario.duration()},
                  {"t", p->t},
                  {"playing", p->playing},
                  {"loop", p->loop}};
    return {{"type", "state"},
            {"running", bench_.running()},
            {"rate", bench_.rate()},
            {"cycle", bench_.cycles()},
            {"values", values},
            {"held", held},
            {"scenario", scenario},
            {"recording", bench_.recording()},
            {"feed", feed_json()}};
  }

  std::size_t gauge_of(const json& m) {
    const auto it = m.find("gauge");
    if (it == m.end() || !it->is_number_integer() || it->get<int64_t>() < 0 ||
        it->get<int64_t>() >= static_cast<int64_t>(bench_.gauges().size()))
      throw BadMessage{"'gauge' must name one of the " + std::to_string(bench_.gauges().size()) + " gauges (0 up)"};
    return static_cast<std::size_t>(it->get<int64_t>());
  }

  void dispatch(WsSession& from, const std::string& type, const json& m) {
    if (type == "set") {
      const uint32_t token = token_of(m);
      bench_.variables().held[token] = number_of(m, "value", true);
      poke();
    } else if (type == "release") {
      bench_.variables().held.erase(token_of(m));
      poke();
    } else if (type == "release_all") {
      bench_.variables().held.clear();
      poke();
    } else if (type == "pause") {
      bench_.set_running(false);
    } else if (type == "run") {
      bench_.set_running(true);
      poke();
    } else if (type == "step") {
      cycle();
    } else if (type == "rate") {
      const double hz = number_of(m, "hz", false);
      if (!(hz >= 1 && hz <= 120)) throw BadMessage{"'hz' must be from 1 to 120"};
      bench_.set_rate(hz);
      poke();
    } else if (type == "restart" || type == "reload") {
      const std::size_t g = gauge_of(m);
      if (type == "restart") bench_.restart(g);
      else bench_.reload(g);
      broadcast(bench_json("bench"));
      if (!bench_.running()) publish_frames();
      poke();
    } else if (type == "scenario") {
      const auto it = m.find("name");
      if (it != m.end() && it->is_null()) bench_.drop_scenario();
      else bench_.load_scenario_named(string_of(m, "name", 256));
      poke();
    } else if (type == "open_scenario") {
      bench_.load_scenario_text(string_of(m, "text", message_limit), string_of(m, "name", 256));
      poke();
    } else if (type == "play" || type == "stop") {
      if (!bench_.playback()) throw BadMessage{"no scenario is loaded"};
      bench_.playback()->playing = type == "play";
      if (type == "play" && bench_.playback()->t >= bench_.playback()->scenario.duration()) bench_.seek(0);
      poke();
    } else if (type == "seek") {
      if (!bench_.playback()) throw BadMessage{"no scenario is loaded"};
      const double t = number_of(m, "t", false);
      if (!std::isfinite(t) || t < 0) throw BadMessage{"'t' must be a time in seconds, 0 or more"};
      bench_.seek(t);
      poke();
    } else if (type == "loop") {
      if (!bench_.playback()) throw BadMessage{"no scenario is loaded"};
      bench_.playback()->loop = bool_of(m, "on");
    } else if (type == "save_scenario") {
      from.send_json({{"type", "scenario_file"}, {"name", "bench.toml"}, {"text", bench_.save_scenario()}});
      return;
    } else if (type == "inspect") {
      inspect(from, m);
      return;
    } else if (type == "record") {
      if (bool_of(m, "on")) {
        if (!bench_.recording()) bench_.start_recording();
      } else if (bench_.recording()) {
        auto clip = std::make_shared<std::string>(clip_header(static_cast<uint32_t>(bench_.cycles())));
        clip->append(bench_.stop_recording());
        from.send(clip, true);
      }
    } else {
      throw BadMessage{"unknown message type '" + type + "'"};
    }
    broadcast_state();
  }

  void inspect(WsSession& from, const json& m) {
    const std::size_t g = gauge_of(m);
    const double x = number_of(m, "x", false), y = number_of(m, "y", false);
    if (!(std::abs(x) < 1e6 && std::abs(y) < 1e6)) throw BadMessage{"'x' and 'y' must be pixels of the gauge"};
    const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
    BenchGauge& gauge = bench_.gauges()[g];
    const int index = bench_.element_at(g, px, py);
    json element = nullptr;
    if (index >= 0) {
      element = element_json(static_cast<std::size_t>(index), gauge.gauge->elements()[static_cast<std::size_t>(index)]);
      json sources = json::array();
      if (static_cast<std::size_t>(index) < gauge.feeds.size())
        for (uint32_t t : gauge.feeds[static_cast<std::size_t>(index)]) {
          const Variable* v = find_variable(t);
          char hex[16];
          std::snprintf(hex, sizeof hex, "0x%X", t);
          sources.push_back({{"token", t}, {"name", v != nullptr ? std::string(v->name) : std::string(hex)}});
        }
      element["sources"] = sources;
    }
    from.send_json({{"type", "inspected"}, {"gauge", g}, {"x", px}, {"y", py}, {"element", element}});
  }

  // The feed's status reaches the page when it changes even while the
  // cycles stand still; the recording is written about once a second.
  void watch_feed() {
    feed_timer_.expires_after(feed_period);
    feed_timer_.async_wait([this](const beast::error_code& ec) {
      if (ec || stopping_) return;
      const auto now = Clock::now();
      const bool connected = feed_->feed.connected(now);
      if (connected != was_connected_ || (feed_news_ && !bench_.running())) broadcast_state();
      was_connected_ = connected;
      if (now - last_record_ >= record_period) {
        last_record_ = now;
        write_recording();
      }
      watch_feed();
    });
  }

  json feed_json() {
    if (feed_ == nullptr) return nullptr;
    const Feed& f = feed_->feed;
    const auto now = Clock::now();
    const auto age = f.age(now);
    json record = nullptr;
    if (feed_->recorder)
      record = {{"file", feed_->recorder->path()},
                {"data_sets", feed_->recorder->data_sets()},
                {"error", feed_->record_error}};
    return {{"address", endpoint_text(feed_->where)},
            {"protocol", f.protocol().name},
            {"profile", f.profile().title},
            {"connected", f.connected(now)},
            {"rate", f.rate(now)},
            {"age", age ? json(*age) : json(nullptr)},
            {"accepted", f.accepted()},
            {"rejected", f.rejected()},
            {"last_error", f.last_error()},
            {"tokens", f.tokens()},
            {"record", record}};
  }

  void watch() {
    watch_.expires_after(watch_period);
    watch_.async_wait([this](const beast::error_code& ec) {
      if (ec || stopping_) return;
      if (!bench_.reload_changed().empty()) {
        broadcast(bench_json("bench"));
        publish_frames();
        broadcast_state();
      }
      watch();
    });
  }

  asio::io_context& io_;
  Bench& bench_;
  LiveFeed* feed_;
  std::ostream& err_;
  tcp::acceptor acceptor_;
  asio::steady_timer tick_, watch_, feed_timer_;
  asio::signal_set signals_;
  Clock::time_point due_{}, last_state_{}, last_record_{};
  bool feed_news_ = false, was_connected_ = false;
  std::vector<std::weak_ptr<WsSession>> sessions_;
  std::vector<std::string> told_;  // what the last bench message said of each gauge
  bool stopping_ = false;
};

// One HTTP connection: the page, its assets and the panel picture; an
// upgrade becomes a WebSocket session.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Server& server) : stream_(std::move(socket)), server_(server) {}
  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(message_limit);
    parser_->header_limit(16384);
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      auto req = self->parser_->release();
      if (websocket::is_upgrade(req)) {
        if (req.target() != "/ws") return self->close();
        // Only the bench's own page may drive it: a page from anywhere else
        // the user has open would otherwise reach it from their browser.
        const auto origin = req[http::field::origin];
        if (!origin.empty() && origin != "http://" + std::string(req[http::field::host])) return self->close();
        stream_release(self, std::move(req));
        return;
      }
      const bool keep = req.keep_alive();
      auto res = self->server_.respond(req);
      http::async_write(self->stream_, *res, [self, keep, res](beast::error_code ec2, std::size_t) {
        if (ec2 || !keep) return self->close();
        self->read();
      });
    });
  }

  static void stream_release(const std::shared_ptr<HttpSession>& self, http::request<http::string_body> req) {
    self->stream_.expires_never();
    auto ws = std::make_shared<WsSession>(self->stream_.release_socket(), self->server_);
    ws->start(std::move(req));
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  Server& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

void WsSession::start(http::request<http::string_body> request) {
  ws_.read_message_max(read_limit);
  ws_.auto_fragment(false);  // frames go whole: fewer writes, simpler peers
  // Frames are mostly flat colour: compressed, they cross in a fraction of
  // the time, which a browser's socket needs far more than the CPU.
  websocket::permessage_deflate deflate;
  deflate.server_enable = true;
  deflate.compLevel = 1;
  deflate.memLevel = 8;
  ws_.set_option(deflate);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->open_ = true;
    self->server_.join(self);
    self->read();
  });
}

void WsSession::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec == websocket::error::message_too_big) {
      // Beast closes the stream on this; say why first is not possible, so
      // the page sees the close code (1009).
      self->server_.leave(self.get());
      return;
    }
    if (ec) {
      self->open_ = false;
      self->server_.leave(self.get());
      return;
    }
    if (self->buffer_.size() > message_limit) {
      self->server_.refuse(*self, "a message of " + std::to_string(self->buffer_.size()) + " bytes (at most " +
                                      std::to_string(message_limit) + ")");
    } else if (self->ws_.got_binary()) {
      self->server_.refuse(*self, "binary messages are not understood: send JSON text");
    } else {
      self->server_.handle(*self, beast::buffers_to_string(self->buffer_.data()));
    }
    self->buffer_.consume(self->buffer_.size());
    self->read();
  });
}

void WsSession::send(std::shared_ptr<const std::string> data, bool binary) {
  if (!open_) return;
  push({std::move(data), binary, -1});
}

void WsSession::send_frame(std::size_t gauge, const Damage& parts) {
  if (!open_) return;
  if (damage_.size() <= gauge) damage_.resize(gauge + 1);
  damage_[gauge].add(parts);
  // The one being written (the front) is built already; one queued behind
  // it takes these parts too.
  for (std::size_t i = writing_ ? 1 : 0; i < queue_.size(); ++i)
    if (queue_[i].gauge == static_cast<int>(gauge)) return;
  push({nullptr, true, static_cast<int>(gauge)});
}

void WsSession::push(Out out) {
  if (queue_.size() >= queue_limit) {
    close();  // a page this far behind is gone
    return;
  }
  queue_.push_back(std::move(out));
  if (!writing_) write();
}

void WsSession::write() {
  writing_ = true;
  Out& front = queue_.front();
  if (front.data == nullptr) {
    const auto gauge = static_cast<std::size_t>(front.gauge);
    front.data = server_.frame_message(gauge, damage_[gauge]);
    damage_[gauge].clear();
  }
  ws_.binary(front.binary);
  ws_.async_write(asio::buffer(*front.data), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->queue_.pop_front();
    self->writing_ = false;
    if (ec) {
      self->open_ = false;
      self->server_.leave(self.get());
      return;
    }
    if (!self->queue_.empty()) self->write();
  });
}

void WsSession::close() {
  if (!open_) return;
  open_ = false;
  ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
}

void Server::accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping_) return;
    if (!ec) {
      // A frame often follows a small state message at once: without this
      // its last segment would wait for the page's delayed acknowledgement.
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<HttpSession>(std::move(socket), *this)->start();
    }
    accept();
  });
}

std::shared_ptr<http::response<http::string_body>> Server::respond(const http::request<http::string_body>& req) {
  const auto reply = [&req](http::status status, std::string type, std::string body) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::server, "panel-host");
    res->set(http::field::content_type, type);
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    res->keep_alive(req.keep_alive());
    res->body() = std::move(body);
    res->prepare_payload();
    return res;
  };
  if (req.method() != http::verb::get)
    return reply(http::status::method_not_allowed, "text/plain", "only GET\n");
  const auto target = req.target();
  if (target == "/" || target == "/index.html")
    return reply(http::status::ok, "text/html; charset=utf-8", std::string(zaz_page_html_begin, zaz_page_html_end));
  if (target == "/app.js")
    return reply(http::status::ok, "text/javascript; charset=utf-8", std::string(zaz_page_js_begin, zaz_page_js_end));
  if (target == "/app.css")
    return reply(http::status::ok, "text/css; charset=utf-8", std::string(zaz_page_css_begin, zaz_page_css_end));
  if (target == "/panel.png") return reply(http::status::ok, "image/png", bench_.panel_png());
  return reply(http::status::not_found, "text/plain", "not found\n");
}

bool loopback(const asio::ip::address& a) { return a.is_loopback(); }

}  // namespace

int run_serve(const ServeOptions& options, std::ostream& out, std::ostream& err) {
  beast::error_code ec;
  const auto address = asio::ip::make_address(options.bind, ec);
  if (ec) {
    err << "panel-host: --bind " << options.bind << " is not an IP address\n";
    return 2;
  }
  if (options.record && !options.feed) {
    err << "panel-host: --record records the feed: give --feed too\n";
    return 2;
  }
  try {
    // The feed is set up before the gauges start: a mistake in its files,
    // its address or the recording's path is told at once.
    asio::io_context io;
    std::unique_ptr<LiveFeed> feed;  // after io: its socket goes first
    Server* server_for_feed = nullptr;  // set before the socket is read
    if (options.feed) {
      const auto where = parse_feed_address(*options.feed);
      feed = std::make_unique<LiveFeed>(LiveFeed{make_feed(options.feed_protocol, options.feed_profile), where});
      feed->socket = std::make_unique<FeedSocket>(
          io, feed->where,
          [&server_for_feed](std::string_view d, const asio::ip::udp::endpoint& from) {
            server_for_feed->take_datagram(d, from);
          },
          [f = feed.get()](const std::string& why) { f->feed.trouble(why); });
      feed->where = feed->socket->local();
      if (!feed->where.address().is_loopback())
        err << "panel-host: warning: the feed listens on " << endpoint_text(feed->where)
            << ": anyone who can reach this address can drive the gauges\n";
      if (options.record) {
        feed->recorder = std::make_unique<FlightRecorder>(
            *options.record, "Recorded from the feed",
            "What udp:" + endpoint_text(feed->where) + " delivered (protocol " + feed->feed.protocol().name +
                ", profile \"" + feed->feed.profile().title + "\")");
        if (const std::string e = feed->recorder->error(); !e.empty()) {
          err << "panel-host: --record: " << e << "\n";
          return 2;
        }
      }
    }
    Bench bench(options.modules.empty() ? default_bench_modules() : options.modules, ZAZ_SCENARIO_DIR);
    bench.set_rate(options.rate);
    if (options.scenario) bench.load_scenario_file(*options.scenario);
    std::unique_ptr<Server> server;
    try {
      server = std::make_unique<Server>(io, bench, tcp::endpoint(address, options.port), feed.get(), err);
    } catch (const boost::system::system_error& e) {
      err << "panel-host: cannot listen on " << options.bind << ":" << options.port << ": " << e.code().message() << "\n";
      return 2;
    }
    server_for_feed = server.get();
    if (!loopback(address))
      err << "panel-host: warning: serving on " << options.bind
          << ": anyone who can reach this address can drive the bench\n";
    if (feed) {
      const auto& w = feed->where;
      out << "panel-host: the feed listens on udp:" << endpoint_text(w) << " for the generic protocol '"
          << feed->feed.protocol().name << "' (fgfs --generic=socket,out,20," << w.address().to_string() << ","
          << w.port() << ",udp," << feed->feed.protocol().name << ")" << std::endl;
    }
    const std::string host = address.is_v6() ? "[" + options.bind + "]" : options.bind;
    out << "panel-host: the bench is at http://" << host << ":" << server->port() << "/ (" << bench.gauges().size()
        << " gauges; Ctrl-C stops)" << std::endl;
    server->start();
    io.run();
    int status = 0;
    if (feed && feed->recorder) {
      if (const std::string e = feed->recorder->finish(); !e.empty()) {
        err << "panel-host: recording: " << e << std::endl;
        status = 1;
      } else {
        out << "panel-host: recorded " << feed->recorder->data_sets() << " data sets in " << *options.record << std::endl;
      }
    }
    out << "panel-host: stopped" << std::endl;
    return status;
  } catch (const FeedError& e) {
    err << "panel-host: " << e.what() << "\n";
    return 2;
  } catch (const std::exception&) {
    return refuse(err);
  }
}

}  // namespace panel_host
