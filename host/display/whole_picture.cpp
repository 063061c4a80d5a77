// The whole-picture encode cache: a view's picture encoded whole once for
// every display that joins at the same change.
#include "displays.h"

namespace panel_host {

std::shared_ptr<const EncodedPicture> Displays::whole_picture(int id) {
  View* v = view(id);
  if (v == nullptr || v->held.empty()) return nullptr;
  if (!v->whole || v->whole_of != v->revision) {
    Damage all;
    all.add_all(v->held.width(), v->held.height());
    const auto start = std::chrono::steady_clock::now();
    v->whole = std::make_shared<const EncodedPicture>(
        EncodedPicture{v->held.width(), v->held.height(), v->cycle, v->held.encode_parts(all)});
    charge(std::chrono::steady_clock::now() - start);
    v->whole_of = v->revision;
  }
  return v->whole;
}

}  // namespace panel_host
