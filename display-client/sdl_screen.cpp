#include "sdl_screen.h"

#include <SDL2/SDL.h>
#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

namespace panel_display {

namespace {

// As the display page: an old picture at 40 %, the marks 8 pixels from
// the top right corner and 6 apart, the line 8 from the bottom left.
constexpr double stale_dim = 0.4;
constexpr int mark_inset = 8, mark_gap = 6;
constexpr LabelStyle no_link_style{{255, 255, 255}, {0xb3, 0x26, 0x1e}, {0xff, 0xb4, 0xab}};
constexpr LabelStyle no_data_style{{255, 255, 255}, {0x8a, 0x5a, 0x00}, {0xff, 0xd2, 0x7a}};
// The page's line has no backing; over a bright gauge one is needed to read it.
constexpr LabelStyle line_style{{0xdd, 0xdd, 0xdd}, {0, 0, 0}, {0, 0, 0}, 160, 4, 2, 0};

// The marks' scale: the page's CSS pixels on a screen up to about 1080
// device pixels tall, larger beyond.
int unit_for(int height) { return std::max(1, static_cast<int>(std::lround(height / 1080.0))); }

}  // namespace

std::unique_ptr<SdlScreen> SdlScreen::open(const ScreenOptions& options, std::string& why) {
  std::unique_ptr<SdlScreen> s(new SdlScreen(options));
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    why = std::string("no screen to show on (SDL: ") + SDL_GetError() + ")";
    return nullptr;
  }
  // Off screen (tests, benchmarks) there is no GPU to draw with: the
  // software renderer, without a GL context (Mesa's llvmpipe) behind its
  // window surface. The environment may still say otherwise.
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver != nullptr && std::strcmp(driver, "offscreen") == 0) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  Uint32 flags = SDL_WINDOW_SHOWN;
  int w = 0, h = 0;
  if (options.size) {
    std::tie(w, h) = *options.size;
    flags |= options.fullscreen ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_RESIZABLE;
  } else {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) w = mode.w, h = mode.h;
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  s->window_ = SDL_CreateWindow("panel-display", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(1, w),
                                std::max(1, h), flags | SDL_WINDOW_ALLOW_HIGHDPI);
  if (s->window_ == nullptr) {
    why = std::string("no window (SDL: ") + SDL_GetError() + ")";
    return nullptr;
  }
  s->renderer_ = SDL_CreateRenderer(s->window_, -1, 0);
  if (s->renderer_ == nullptr) {
    why = std::string("no renderer (SDL: ") + SDL_GetError() + ")";
    return nullptr;
  }
  s->choose_format();
  if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) SDL_ShowCursor(SDL_DISABLE);
  s->present();
  return s;
}

SdlScreen::SdlScreen(const ScreenOptions& options) : options_(options) {}

// The renderer's first 32-bit RGB format it takes as it is (the software
// renderer lists the window's own first), else R, G, B, A.
void SdlScreen::choose_format() {
  texture_format_ = SDL_PIXELFORMAT_RGBA32;
  bgr_ = false;
  SDL_RendererInfo info{};
  if (SDL_BYTEORDER != SDL_LIL_ENDIAN || SDL_GetRendererInfo(renderer_, &info) != 0) return;
  for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
    int bpp = 0;
    Uint32 r = 0, g = 0, b = 0, a = 0;
    if (!SDL_PixelFormatEnumToMasks(info.texture_formats[i], &bpp, &r, &g, &b, &a) || bpp != 32 || g != 0x0000ff00)
      continue;
    if (r == 0x00ff0000 && b == 0x000000ff) bgr_ = true;
    else if (r != 0x000000ff || b != 0x00ff0000) continue;
    texture_format_ = info.texture_formats[i];
    return;
  }
}

SdlScreen::~SdlScreen() {
  for (SDL_Texture* t : {texture_, no_link_, no_data_mark_, line_})
    if (t != nullptr) SDL_DestroyTexture(t);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_Quit();
}

std::pair<int, int> SdlScreen::size() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  return {w, h};
}

bool SdlScreen::pump(bool& resized) {
  resized = false;
  bool again = true, repaint = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) again = false;
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) again = false;
    if (e.type == SDL_WINDOWEVENT) {
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resized = repaint = true;
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) repaint = true;
    }
    if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) repaint = true;
  }
  if (repaint && again) present();
  return again;
}

bool SdlScreen::resize(uint32_t width, uint32_t height) {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  canvas_width_ = canvas_height_ = 0;
  texture_ = SDL_CreateTexture(renderer_, texture_format_, SDL_TEXTUREACCESS_STREAMING, static_cast<int>(width),
                               static_cast<int>(height));
  if (texture_ == nullptr) return false;
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  // Black until frames cover it.
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
  for (uint32_t y = 0; y < height; ++y) std::memset(static_cast<uint8_t*>(pixels) + std::size_t{y} * pitch, 0, width * 4);
  SDL_UnlockTexture(texture_);
  canvas_width_ = width;
  canvas_height_ = height;
  return true;
}

uint8_t* SdlScreen::lock(const Area& area, std::size_t& pitch) {
  const SDL_Rect r{static_cast<int>(area.x), static_cast<int>(area.y), static_cast<int>(area.w),
                   static_cast<int>(area.h)};
  void* pixels = nullptr;
  int p = 0;
  if (SDL_LockTexture(texture_, &r, &pixels, &p) != 0) return nullptr;
  pitch = static_cast<std::size_t>(p);
  return static_cast<uint8_t*>(pixels);
}

void SdlScreen::unlock() { SDL_UnlockTexture(texture_); }

void SdlScreen::opened() { painter_.fresh(); }

void SdlScreen::closed() {
  stale_ = true;
  present();
}

void SdlScreen::display(const DisplayMessage& m) {
  if (m.width) {
    unsay({"view"});
    // A new size is a black canvas until its frames come, as on the page.
    if (static_cast<uint32_t>(*m.width) != canvas_width_ || static_cast<uint32_t>(*m.height) != canvas_height_)
      resize(static_cast<uint32_t>(*m.width), static_cast<uint32_t>(*m.height));
  }
  if (m.title) {
    std::string title = m.title->substr(0, 200);
    for (char& c : title)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    SDL_SetWindowTitle(window_, (title + " · panel-display").c_str());
  }
  if (m.feed) no_data_ = *m.feed == "lost";
  if (m.brightness) serve_brightness_ = *m.brightness;
  present();
}

void SdlScreen::refused(const std::string& why, bool view) {
  say(why, view ? "view" : "other");
  present();
}

namespace {
// Milliseconds of the wall clock, as a benchmark on this machine compares them.
double wall_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}
}  // namespace

std::string SdlScreen::frame(std::span<const uint8_t> message) {
  const double received = options_.log_frames ? wall_ms() : 0;
  Painted painted;
  std::string why = painter_.paint(message, painted);
  if (!why.empty()) return why;
  if (!painted.drawn) return {};
  if (painted.whole) stale_ = false;
  unsay({"frame", "other"});
  present();
  if (options_.log_frames) {
    std::printf("frame cycle=%u recv=%.3f at=%.3f live=%d\n", painted.cycle, received, wall_ms(), stale_ ? 0 : 1);
    std::fflush(stdout);
  }
  return {};
}

void SdlScreen::say(const std::string& text, const char* kind) {
  saying_ = kind;
  if (text == line_text_) return;
  line_text_ = text;
  if (line_ != nullptr) SDL_DestroyTexture(line_);
  line_ = nullptr;
}

void SdlScreen::unsay(std::initializer_list<const char*> kinds) {
  if (saying_.empty() || std::none_of(kinds.begin(), kinds.end(), [&](const char* k) { return saying_ == k; })) return;
  saying_.clear();
  line_text_.clear();
  if (line_ != nullptr) SDL_DestroyTexture(line_);
  line_ = nullptr;
}

SDL_Texture* SdlScreen::label_texture(const LabelPixels& pixels) {
  SDL_Texture* t =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, pixels.width, pixels.height);
  if (t == nullptr) return nullptr;
  SDL_UpdateTexture(t, nullptr, pixels.rgba.data(), pixels.width * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return t;
}

void SdlScreen::present() {
  const auto [w, h] = size();
  const int unit = unit_for(h);
  // Black beyond the canvas; a canvas that covers the screen is all there is.
  if (texture_ == nullptr || canvas_width_ < static_cast<uint32_t>(w) || canvas_height_ < static_cast<uint32_t>(h)) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  if (texture_ != nullptr) {
    // Dimmed as the screen shows it: the canvas keeps the frames' pixels.
    const double own = std::clamp(options_.brightness, 0.05, 1.0);
    const double b = std::max(0.05, own * serve_brightness_) * (stale_ ? stale_dim : 1.0);
    const auto mod = static_cast<Uint8>(std::lround(255 * b));
    SDL_SetTextureColorMod(texture_, mod, mod, mod);
    // 1:1, as serve drew it: the canvas is the screen's size already.
    const SDL_Rect to{0, 0, static_cast<int>(canvas_width_), static_cast<int>(canvas_height_)};
    SDL_RenderCopy(renderer_, texture_, nullptr, &to);
  }
  if (marks_for_height_ != h) {
    for (SDL_Texture** t : {&no_link_, &no_data_mark_, &line_})
      if (*t != nullptr) SDL_DestroyTexture(*t), *t = nullptr;
    no_link_ = label_texture(draw_label("NO LINK", no_link_style, unit, w));
    no_data_mark_ = label_texture(draw_label("NO DATA", no_data_style, unit, w));
    marks_for_height_ = h;
  }
  int right = w - mark_inset * unit;
  // Right to left: NO DATA stands right of NO LINK, as on the page.
  for (auto [shown, mark] : {std::pair{no_data_, no_data_mark_}, std::pair{stale_, no_link_}}) {
    if (!shown || mark == nullptr) continue;
    int mw = 0, mh = 0;
    SDL_QueryTexture(mark, nullptr, nullptr, &mw, &mh);
    const SDL_Rect at{right - mw, mark_inset * unit, mw, mh};
    SDL_RenderCopy(renderer_, mark, nullptr, &at);
    right -= mw + mark_gap * unit;
  }
  if (!line_text_.empty()) {
    if (line_ == nullptr) line_ = label_texture(draw_label(line_text_, line_style, unit, w - 2 * mark_inset * unit));
    if (line_ != nullptr) {
      int lw = 0, lh = 0;
      SDL_QueryTexture(line_, nullptr, nullptr, &lw, &lh);
      const SDL_Rect at{mark_inset * unit, h - mark_inset * unit - lh, lw, lh};
      SDL_RenderCopy(renderer_, line_, nullptr, &at);
    }
  }
  if (!options_.dump.empty()) dump();
  SDL_RenderPresent(renderer_);
}

// What is about to be presented, as a PNG file (RGB), replaced whole so
// that a reader never sees half of one.
void SdlScreen::dump() {
  const auto [w, h] = size();
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) != 0) return;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) return;
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  int error = spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  void* png = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
  spng_ctx_free(ctx);
  if (png == nullptr) return;
  const std::string part = options_.dump + ".part";
  if (FILE* f = std::fopen(part.c_str(), "wb")) {
    const bool written = std::fwrite(png, 1, size, f) == size;
    if (std::fclose(f) == 0 && written) std::rename(part.c_str(), options_.dump.c_str());
  }
  std::free(png);
}

}  // namespace panel_display
