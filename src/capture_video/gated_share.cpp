#include "capture_video/gated_share.h"

namespace hx {

using Pass = ShareControl::Pass;

GatedFrameSource::~GatedFrameSource() {
  Pass pass(control_);
  inner_.reset();
}

bool GatedFrameSource::is_window() const { return inner_->is_window(); }

FrameSize GatedFrameSource::initial_size() {
  Pass pass(control_);
  return inner_->initial_size();
}

void GatedFrameSource::set_update_interval(std::int64_t interval_us) {
  Pass pass(control_);
  inner_->set_update_interval(interval_us);
}

Status GatedFrameSource::start(FrameSize size) {
  Pass pass(control_);
  return inner_->start(size);
}

bool GatedFrameSource::closed() {
  Pass pass(control_);
  return inner_->closed();
}

bool GatedFrameSource::window_gone() {
  Pass pass(control_);
  return inner_->window_gone();
}

bool GatedFrameSource::minimized() {
  Pass pass(control_);
  return inner_->minimized();
}

std::optional<FrameArrival> GatedFrameSource::next_frame() {
  Pass pass(control_);
  return inner_->next_frame();
}

void GatedFrameSource::release_frame() {
  Pass pass(control_);
  inner_->release_frame();
}

std::expected<FrameView, std::string> GatedFrameSource::read_frame() {
  Pass pass(control_);
  return inner_->read_frame();
}

bool GatedFrameSource::has_reader() const { return inner_->has_reader(); }

void GatedFrameSource::discard_reader() {
  Pass pass(control_);
  inner_->discard_reader();
}

Status GatedFrameSource::recreate_pool(FrameSize size) {
  Pass pass(control_);
  return inner_->recreate_pool(size);
}

Status GatedFrameSource::hand_back_buffers() {
  Pass pass(control_);
  return inner_->hand_back_buffers();
}

Status GatedChannel::send_json(const Json& message) {
  Pass pass(control_);
  return inner_.send_json(message);
}

Status GatedChannel::send_bytes(std::span<const std::uint8_t> bytes) {
  Pass pass(control_);
  return inner_.send_bytes(bytes);
}

}  // namespace hx
