/*
 * Decodes images through the Windows Imaging Component into top-down BGRA pixels. JPEG and PNG
 * share one path, because the factory picks the decoder from the bytes themselves. COM must
 * already be initialised on the calling thread, which is what a live CodecThread provides;
 * otherwise creating the factory fails and the result is nullopt.
 */
#include <windows.h>
#include <wincodec.h>

#include "core/com_ptr.h"
#include "imaging_decode.h"

namespace hx::testing {

namespace {

std::optional<DecodedImage> decode(std::span<const std::uint8_t> bytes) {
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              factory.out_void()))) {
    return std::nullopt;
  }
  ComPtr<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())))) {
    return std::nullopt;
  }
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out()))) {
    return std::nullopt;
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.out()))) return std::nullopt;
  ComPtr<IWICBitmapSource> bgra;
  // Frames may come in other pixel formats, such as 24-bit BGR. Converting first makes four bytes
  // per pixel hold for the sizes below.
  if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), bgra.out()))) return std::nullopt;
  UINT width = 0, height = 0;
  if (FAILED(bgra->GetSize(&width, &height))) return std::nullopt;
  DecodedImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (FAILED(bgra->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.bgra.size()), image.bgra.data()))) {
    return std::nullopt;
  }
  return image;
}

}  // namespace

std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes) { return decode(bytes); }
std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes) { return decode(bytes); }

const bool kJpegQualityMayBeIgnored = true;

// S_FALSE, meaning COM was already initialised on this thread, counts as success and also needs
// its CoUninitialize. A failed call must not be balanced, so the flag records which happened.
CodecThread::CodecThread() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
CodecThread::~CodecThread() {
  if (initialised_) CoUninitialize();
}

}  // namespace hx::testing
