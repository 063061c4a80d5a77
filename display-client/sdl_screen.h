// The screen: one SDL window (full screen on a board's console through
// KMS/DRM, a window under X11 or Wayland, off screen in tests), one
// streaming texture that frames are decoded straight into, presented
// once a frame, with the marks and the line the display page shows over it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "label.h"
#include "link.h"
#include "painter.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace panel_display {

struct ScreenOptions {
  // A window of this size; without it, the whole screen.
  std::optional<std::pair<int, int>> size;
  // Full screen; with `size`, the screen switched to that mode.
  bool fullscreen = false;
  double brightness = 1;  // this display's own, times serve's
  // Testing aids: the presented picture written to this PNG file after
  // each present, and a line on standard output for each frame shown.
  std::string dump;
  bool log_frames = false;
};

class SdlScreen : public LinkEvents, private Canvas {
 public:
  // Nothing, and why, when SDL cannot give a window.
  static std::unique_ptr<SdlScreen> open(const ScreenOptions& options, std::string& why);
  ~SdlScreen() override;

  // The screen in device pixels, as the renderer draws to it.
  std::pair<int, int> size() const;
  // SDL's events handled: false once asked to quit. `resized` is set when
  // the screen's size may have changed.
  bool pump(bool& resized);

  // LinkEvents
  void opened() override;
  void closed() override;
  void display(const DisplayMessage& message) override;
  void refused(const std::string& why, bool view) override;
  std::string frame(std::span<const uint8_t> message) override;

 private:
  explicit SdlScreen(const ScreenOptions& options);
  // Canvas: the texture.
  bool resize(uint32_t width, uint32_t height) override;
  uint32_t width() const override { return canvas_width_; }
  uint32_t height() const override { return canvas_height_; }
  uint8_t* lock(const Area& area, std::size_t& pitch) override;
  void unlock() override;
  bool bgr() const override { return bgr_; }

  void choose_format();
  void present();
  void say(const std::string& text, const char* kind);
  void unsay(std::initializer_list<const char*> kinds);
  SDL_Texture* label_texture(const LabelPixels& pixels);
  void dump();

  ScreenOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  uint32_t canvas_width_ = 0, canvas_height_ = 0;
  // The texture in the renderer's own 32-bit order, so that showing it is
  // a copy: R, G, B or B, G, R in memory.
  uint32_t texture_format_ = 0;
  bool bgr_ = false;
  Painter painter_{*this};
  double serve_brightness_ = 1;
  bool stale_ = false;  // the link dropped: the picture is old until a whole one comes
  bool no_data_ = false;
  // The marks, drawn once for the screen's size, and the line said.
  SDL_Texture* no_link_ = nullptr;
  SDL_Texture* no_data_mark_ = nullptr;
  SDL_Texture* line_ = nullptr;
  int marks_for_height_ = 0;
  std::string line_text_;
  std::string saying_;  // the line's kind: "view", "frame" or "other"
};

}  // namespace panel_display
