#include "ws_session.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "access.h"
#include "bounds.h"
#include "hub.h"

namespace panel_host {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {
// Past this a page's message is cut off with the connection; between the
// page limit and this it is read whole and answered with an error.
constexpr std::size_t read_limit = 1 << 20;
// How often a link that holds too much is looked at again.
constexpr auto hold_period = std::chrono::milliseconds(10);
}  // namespace

WsSession::WsSession(boost::asio::ip::tcp::socket socket, Hub& hub, Transport transport)
    : hub_(hub), ws_(std::move(socket)), transport_(transport), hold_(beast::get_lowest_layer(ws_).socket().get_executor()) {
  boost::system::error_code ec;
  const auto peer = beast::get_lowest_layer(ws_).socket().remote_endpoint(ec);
  if (!ec) address_ = client_of(peer.address());
  if (transport_.send_buffer > 0)
    beast::get_lowest_layer(ws_).socket().set_option(
        boost::asio::socket_base::send_buffer_size(transport_.send_buffer), ec);
}

void WsSession::forget_frames(std::size_t gauge) {
  if (gauge < damage_.size()) damage_[gauge].clear();
  for (std::size_t i = writing_ ? 1 : 0; i < queue_.size(); ++i)
    if (queue_[i].gauge == static_cast<int>(gauge) && queue_[i].data) {
      queued_bytes_ -= queue_[i].data->size();
      queue_[i].data = nullptr;
    }
}

void WsSession::start(http::request<http::string_body> request) {
  ws_.read_message_max(read_limit);
  ws_.auto_fragment(false);  // frames go whole: fewer writes, simpler peers
  // Frames are mostly flat colour: compressed, they cross in a fraction of
  // the time, which a browser's socket needs far more than the CPU. A
  // display's frames come compressed already, once for all its pages.
  websocket::permessage_deflate deflate;
  deflate.server_enable = transport_.deflate;
  deflate.compLevel = 1;
  deflate.memLevel = 8;
  ws_.set_option(deflate);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
    res.set(http::field::server, "panel-host");
    res.set("Referrer-Policy", "no-referrer");
  }));
  progress_ = Clock::now();
  writing_ = true;  // the handshake's answer counts as a write
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    self->writing_ = false;
    if (ec) return self->drop();
    self->open_ = true;
    self->joined();
    self->read();
  });
}

void WsSession::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->gone();
    if (self->ws_.got_binary()) {
      self->send(error_message("binary messages are not understood: send JSON text", ""));
    } else {
      const std::string text = beast::buffers_to_string(self->buffer_.data());
      self->hub_.handle(*self, text);
    }
    self->buffer_.consume(self->buffer_.size());
    if (self->open_) self->read();
  });
}

void WsSession::send(const json& message) { send_text(std::make_shared<const std::string>(text_of(message))); }

void WsSession::send_binary(std::shared_ptr<const std::string> message) {
  if (!open_) return;
  push({std::move(message), true, -1, Kind::other});
}

void WsSession::send_text(std::shared_ptr<const std::string> text, Kind kind) {
  if (!open_) return;
  if (kind == Kind::state) {
    // The newest state tells all an older one waiting would.
    for (std::size_t i = writing_ ? 1 : 0; i < queue_.size(); ++i)
      if (queue_[i].kind == Kind::state) {
        queued_bytes_ -= queue_[i].data->size();
        queued_bytes_ += text->size();
        queue_[i].data = std::move(text);
        return;
      }
  }
  push({std::move(text), false, -1, kind});
}

void WsSession::send_frame(std::size_t gauge, const Damage& parts, std::shared_ptr<const std::string> built) {
  if (!open_) return;
  // A message past what one may carry goes out in bands built for this
  // display alone.
  if (built && transport_.split_frames && built->size() > transport_.send_limit) built = nullptr;
  if (damage_.size() <= gauge) damage_.resize(gauge + 1);
  damage_[gauge].add(parts);
  // The one being written (the front) is built already; one queued behind
  // it takes these parts too, and is then built for this page alone.
  for (std::size_t i = writing_ ? 1 : 0; i < queue_.size(); ++i)
    if (queue_[i].gauge == static_cast<int>(gauge)) {
      if (queue_[i].data) {
        queued_bytes_ -= queue_[i].data->size();
        queue_[i].data = nullptr;
      }
      return;
    }
  push({std::move(built), true, static_cast<int>(gauge), Kind::other});
}

void WsSession::push(Out out) {
  const std::size_t bytes = out.data ? out.data->size() : 0;
  if (queued_bytes_ + bytes > transport_.send_limit) {
    drop();  // a page this far behind is gone
    return;
  }
  queued_bytes_ += bytes;
  queued_at_ = Clock::now();
  queue_.push_back(std::move(out));
  if (!writing_) write();
}

bool WsSession::link_full() {
  if (transport_.in_flight == 0) return false;
  int held = 0;
  if (::ioctl(beast::get_lowest_layer(ws_).socket().native_handle(), SIOCOUTQ, &held) != 0) return false;
  return static_cast<std::size_t>(held) > transport_.in_flight;
}

void WsSession::write() {
  if (held_) return;
  if (link_full()) {
    held_ = true;
    hold_.expires_after(hold_period);
    hold_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      self->held_ = false;
      if (!ec && self->open_ && !self->writing_ && !self->queue_.empty()) self->write();
    });
    return;
  }
  Out& front = queue_.front();
  if (front.data == nullptr && display() && hub_.displays_busy()) {
    waiting_ = true;
    return;
  }
  waiting_ = false;
  writing_ = true;
  progress_ = Clock::now();
  written_ = 0;
  if (front.data == nullptr) {
    const auto gauge = static_cast<std::size_t>(front.gauge);
    front.data = hub_.frame_message(*this, gauge, damage_[gauge]);
    // What did not fit in this message follows in one of its own.
    if (!damage_[gauge].empty()) {
      bool queued = false;
      for (std::size_t i = 1; i < queue_.size() && !queued; ++i) queued = queue_[i].gauge == front.gauge;
      if (!queued) queue_.push_back({nullptr, true, front.gauge, Kind::other});
    }
  } else {
    queued_bytes_ -= front.data->size();
    // A frame built for every page carries exactly this page's parts.
    if (front.gauge >= 0 && static_cast<std::size_t>(front.gauge) < damage_.size())
      damage_[static_cast<std::size_t>(front.gauge)].clear();
  }
  ws_.binary(queue_.front().binary);
  write_slice();
}

// One slice of the front message: however slowly a page reads, each slice
// it takes shows it is there.
void WsSession::write_slice() {
  const std::string& data = *queue_.front().data;
  const std::size_t n = std::min(write_slice_bytes, data.size() - written_);
  const bool last = written_ + n == data.size();
  ws_.async_write_some(last, boost::asio::buffer(data.data() + written_, n),
                       [self = shared_from_this(), n, last](beast::error_code ec, std::size_t) {
                         self->progress_ = Clock::now();
                         self->written_ += n;
                         if (!ec && !last && self->open_) return self->write_slice();
                         self->writing_ = false;
                         self->queue_.pop_front();
                         if (ec) return self->gone();
                         if (!self->queue_.empty() && self->open_) self->write();
                       });
}

void WsSession::resume() {
  if (waiting_ && !writing_ && open_ && !queue_.empty()) write();
}

bool WsSession::stalled(Clock::time_point now) const {
  return (writing_ || held_) && now - progress_ > page_stall_limit;
}

// The message being written stays until its write ends: the write reads it.
void WsSession::forget_queue() {
  while (queue_.size() > (writing_ ? 1u : 0u)) queue_.pop_back();
  queued_bytes_ = 0;
  damage_.clear();
}

void WsSession::gone() {
  open_ = false;
  forget_queue();
  hub_.leave(this);
  left();
}

void WsSession::close() {
  if (!open_) return;
  open_ = false;
  ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
}

void WsSession::drop() {
  gone();
  // The socket itself, at once: a goodbye would only wait behind the stuck
  // write, and what the system still holds for this peer (up to the send
  // buffer) is let go now, not when the peer reads it or times out.
  boost::system::error_code ec;
  beast::get_lowest_layer(ws_).socket().set_option(boost::asio::socket_base::linger(true, 0), ec);
  beast::get_lowest_layer(ws_).close();
}

}  // namespace panel_host
