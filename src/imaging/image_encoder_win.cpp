// WIC: the factory, a memory stream that owns its memory and the options
// bag are kept; every image gets a new encoder and frame writing into the
// rewound, emptied stream (a WIC encoder serves one image only).

#include <windows.h>
#include <objidl.h>
#include <oleauto.h>
#include <wincodec.h>

#include <climits>

#include <fmt/format.h>

#include "core/com_ptr.h"
#include "core/win_text.h"
#include "imaging/encoder_backend.h"

namespace hx {

namespace {

using Result = std::expected<std::vector<std::uint8_t>, std::string>;

// A call that reports success but hands back no object failed too.
template <typename T>
HRESULT made(HRESULT hr, const ComPtr<T>& object) {
  return SUCCEEDED(hr) && !object ? E_POINTER : hr;
}

std::unexpected<std::string> failure(std::string_view prefix, HRESULT hr) {
  return std::unexpected(fmt::format("{}: {}", prefix, hresult_text(hr)));
}

const GUID& container_format(ImageContainer container) {
  return container == ImageContainer::kPng ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg;
}

WICPixelFormatGUID frame_format(FramePixels pixels) {
  return pixels == FramePixels::kBgra32 ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
}

// A failed write leaves the codec's default quality in the bag.
void write_quality(IPropertyBag2* bag, float quality) {
  wchar_t name[] = L"ImageQuality";
  PROPBAG2 option{};
  option.dwType = 0;
  option.vt = VT_R4;
  option.pstrName = name;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R4;
  value.fltVal = clamped_quality(quality);
  (void)bag->Write(1, &option, &value);
  VariantClear(&value);
}

HRESULT seek_to_start(IStream* stream) {
  LARGE_INTEGER zero{};
  return stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

class WicBackend final : public ReusableEncoder::Backend {
 public:
  WicBackend(ComPtr<IWICImagingFactory> factory, ComPtr<IStream> stream, ComPtr<IPropertyBag2> bag)
      : factory_(std::move(factory)), stream_(std::move(stream)), bag_(std::move(bag)) {}

  Result encode(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                const EncodeOptions& options) override {
    HRESULT hr = seek_to_start(stream_.get());
    if (FAILED(hr)) return failure("не удалось перемотать поток изображения", hr);
    ULARGE_INTEGER empty{};
    hr = stream_->SetSize(empty);
    if (FAILED(hr)) return failure("не удалось очистить поток изображения", hr);

    ComPtr<IWICBitmapEncoder> encoder;
    hr = made(factory_->CreateEncoder(container_format(options.container), nullptr, encoder.out()), encoder);
    if (FAILED(hr)) return failure("кодек WIC недоступен", hr);
    hr = encoder->Initialize(stream_.get(), WICBitmapEncoderNoCache);
    if (FAILED(hr)) return failure("не удалось открыть кодек", hr);
    if (auto written = write_frame(encoder.get(), pixels, width, height, options); !written) {
      return std::unexpected(std::move(written.error()));
    }
    hr = encoder->Commit();
    if (FAILED(hr)) return failure("не удалось завершить поток изображения", hr);
    encoder.reset();
    return read_back();
  }

 private:
  std::expected<void, std::string> write_frame(IWICBitmapEncoder* encoder, std::span<const std::uint8_t> pixels,
                                               std::uint32_t width, std::uint32_t height,
                                               const EncodeOptions& options) {
    ComPtr<IWICBitmapFrameEncode> frame;
    {
      // This frame's own bag goes unused: the kept one carries the quality.
      ComPtr<IPropertyBag2> unused_bag;
      const HRESULT hr = encoder->CreateNewFrame(frame.out(), unused_bag.out());
      if (FAILED(hr)) return failure("не удалось создать кадр изображения", hr);
      if (!frame) return std::unexpected("кодек не вернул кадр");
    }
    HRESULT hr = frame->Initialize(bag_.get());
    if (FAILED(hr)) return failure("не удалось инициализировать кадр изображения", hr);
    hr = frame->SetSize(width, height);
    if (FAILED(hr)) return failure("не удалось задать размер кадра", hr);
    // WIC may write the format it will really store into the copy; the
    // source bitmap is converted to it either way.
    WICPixelFormatGUID format = frame_format(options.frame_pixels);
    hr = frame->SetPixelFormat(&format);
    if (FAILED(hr)) return failure("кодек не принял формат пикселей", hr);

    // The whole buffer is lent to WIC when its length fits in 32 bits,
    // else just the image.
    const std::uint64_t needed = std::uint64_t{width} * height * 4;
    const std::uint64_t lent = pixels.size() <= UINT_MAX ? pixels.size() : needed;
    if (std::uint64_t{width} * 4 > UINT_MAX || lent > UINT_MAX || width > INT_MAX || height > INT_MAX) {
      return failure("не удалось передать кадр в WIC", E_INVALIDARG);
    }
    ComPtr<IWICBitmap> bitmap;
    hr = made(factory_->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppBGRA, width * 4,
                                               static_cast<UINT>(lent), const_cast<BYTE*>(pixels.data()),
                                               bitmap.out()),
              bitmap);
    if (FAILED(hr)) return failure("не удалось передать кадр в WIC", hr);
    WICRect whole{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    hr = frame->WriteSource(bitmap.get(), &whole);
    if (FAILED(hr)) return failure("не удалось закодировать кадр", hr);
    hr = frame->Commit();
    if (FAILED(hr)) return failure("не удалось завершить кадр", hr);
    return {};
  }

  Result read_back() {
    STATSTG stat{};
    HRESULT hr = stream_->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return failure("не удалось узнать размер изображения", hr);
    if (stat.cbSize.QuadPart == 0) return std::unexpected("кодек вернул пустой поток");
    if (stat.cbSize.QuadPart > ULONG_MAX) return failure("не удалось прочитать изображение", E_OUTOFMEMORY);
    hr = seek_to_start(stream_.get());
    if (FAILED(hr)) return failure("не удалось перемотать поток изображения", hr);
    const auto size = static_cast<ULONG>(stat.cbSize.QuadPart);
    read_back_.resize(size);
    ULONG read = 0;
    hr = stream_->Read(read_back_.data(), size, &read);
    if (FAILED(hr)) return failure("не удалось прочитать изображение", hr);
    read_back_.resize(std::min<std::size_t>(read, size));
    return std::vector<std::uint8_t>(read_back_.begin(), read_back_.end());
  }

  std::vector<std::uint8_t> read_back_;  // keeps its capacity between images
  ComPtr<IWICImagingFactory> factory_;
  ComPtr<IStream> stream_;     // owns its memory: released, it frees it
  ComPtr<IPropertyBag2> bag_;  // may be absent
};

}  // namespace

std::expected<std::unique_ptr<ReusableEncoder::Backend>, std::string> make_encoder_backend(
    const EncodeOptions& options) {
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = made(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                     factory.out_void()),
                    factory);
  if (FAILED(hr)) return failure("WIC недоступен", hr);

  ComPtr<IStream> stream;
  hr = made(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), stream);
  if (FAILED(hr)) return failure("не удалось создать поток в памяти", hr);

  // A throwaway encoder's first frame gives the options bag that every
  // later frame is initialised with.
  ComPtr<IPropertyBag2> bag;
  {
    ComPtr<IWICBitmapEncoder> encoder;
    hr = made(factory->CreateEncoder(container_format(options.container), nullptr, encoder.out()), encoder);
    if (FAILED(hr)) return failure("кодек WIC недоступен", hr);
    hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
    if (FAILED(hr)) return failure("не удалось открыть кодек", hr);
    ComPtr<IWICBitmapFrameEncode> frame;
    hr = encoder->CreateNewFrame(frame.out(), bag.out());
    if (FAILED(hr)) return failure("не удалось создать кадр изображения", hr);
  }
  if (bag && options.quality) write_quality(bag.get(), *options.quality);
  return std::make_unique<WicBackend>(std::move(factory), std::move(stream), std::move(bag));
}

}  // namespace hx
