/*
 * Decodes a picture held in memory through the Windows Imaging Component (WIC) into a 32-bit
 * bitmap that fits a given bound. DecodePicture starts COM for the call, and Decode then chains
 * stream, decoder, first frame, an optional reduction, scaler and format converter. The pixels are
 * pulled through that chain by the final CopyPixels, straight into the bitmap's memory, and then
 * laid over the background. The resulting handle belongs to the Picture, whose destructor deletes
 * it.
 */
#include "editor/picture.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <vector>

// The codec's interface for decoding at a reduced size, which this
// toolchain's header leaves out; its layout is the documented one.
struct SourceTransform : IUnknown {
    // Calls through this interface go by position in the method table, so the order and signatures
    // of these four must not change, even for a method that is not called here.
    virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT width, UINT height,
                                                 WICPixelFormatGUID* format, WICBitmapTransformOptions transform,
                                                 UINT stride, UINT size, BYTE* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform, BOOL* supported) = 0;
};
__CRT_UUID_DECL(SourceTransform, 0x3b16811b, 0x6a43, 0x4ec9, 0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40)

namespace {

// Holds one COM reference and releases it at the end of the scope; copying is barred because two
// holders would release it twice. Out and &p hand over the bare pointer without releasing what it
// held, so they are for an empty holder.
template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    void** Out() { return reinterpret_cast<void**>(&p); }
};

// The host's thread may have COM already, in either mode: a second call in
// the same mode answers S_FALSE and must be balanced too; the other mode
// answers RPC_E_CHANGED_MODE, and COM is usable as it is, not ours to end.
struct ComOnThread {
    bool ours = false;
    ComOnThread() : ours(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComOnThread()
    {
        if (ours)
            CoUninitialize();
    }
};

std::wstring KindOf(const GUID& container)
{
    const std::pair<const GUID*, const wchar_t*> kinds[] = {
        {&GUID_ContainerFormatPng, L"PNG"},  {&GUID_ContainerFormatJpeg, L"JPEG"}, {&GUID_ContainerFormatGif, L"GIF"},
        {&GUID_ContainerFormatBmp, L"BMP"},  {&GUID_ContainerFormatTiff, L"TIFF"}, {&GUID_ContainerFormatIco, L"ICO"},
        {&GUID_ContainerFormatWmp, L"JPEG XR"}, {&GUID_ContainerFormatDds, L"DDS"},
    };
    for (const auto& [guid, name] : kinds) {
        if (IsEqualGUID(container, *guid))
            return name;
    }
    // A container outside the table still decodes; only its label is general.
    return L"Picture";
}

// The codec's own reduction, which decodes no more pixels than it hands out
// (a JPEG's reduced scans, say). Null where the codec has none.
bool DecodeReduced(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, UINT width, UINT height,
                   Com<IWICBitmap>& reduced)
{
    Com<SourceTransform> transform;
    if (FAILED(frame->QueryInterface(__uuidof(SourceTransform), transform.Out())))
        return false;
    // In and out: the wanted size goes in, and the nearest the codec can deliver comes back. It
    // need not be equal, so Decode compares the sizes afterwards and scales the rest of the way.
    UINT w = width, h = height;
    if (FAILED(transform->GetClosestSize(&w, &h)) || w == 0 || h == 0)
        return false;
    // Also in and out: the preferred format may be replaced by the codec's own, so the bits per
    // pixel must be looked up before a buffer can be sized.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppPBGRA;
    if (FAILED(transform->GetClosestPixelFormat(&format)))
        return false;
    Com<IWICComponentInfo> info;
    Com<IWICPixelFormatInfo> formatInfo;
    UINT bits = 0;
    if (FAILED(factory->CreateComponentInfo(format, &info.p)) ||
        FAILED(info->QueryInterface(__uuidof(IWICPixelFormatInfo), formatInfo.Out())) ||
        FAILED(formatInfo->GetBitsPerPixel(&bits)) || bits == 0)
        return false;
    // Rows are rounded up to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 +
    // 31) / 32 = 4 words, so 16 bytes rather than 15.
    const uint64_t stride = ((uint64_t{w} * bits + 31) / 32) * 4;
    // The limit of 2 GiB also keeps the stride and the total within the UINT parameters they are
    // cast to below.
    if (stride * h > (uint64_t{1} << 31))
        return false;
    std::vector<BYTE> pixels(static_cast<size_t>(stride * h));
    if (FAILED(transform->CopyPixels(nullptr, w, h, &format, WICBitmapTransformRotate0, static_cast<UINT>(stride),
                                     static_cast<UINT>(pixels.size()), pixels.data())))
        return false;
    // The new bitmap takes its own copy of the pixels, so the vector may go when this returns.
    return SUCCEEDED(factory->CreateBitmapFromMemory(w, h, format, static_cast<UINT>(stride),
                                                     static_cast<UINT>(pixels.size()), pixels.data(), &reduced.p));
}

// Premultiplied pixels laid over the background: the bitmap is then drawn
// as it is, without blending.
void LayOnBackground(BYTE* pixels, size_t count, COLORREF background)
{
    // Blue, green, red: the order of the bytes in a PBGRA pixel.
    const unsigned back[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
    for (size_t i = 0; i < count; ++i, pixels += 4) {
        const unsigned clear = 255u - pixels[3];
        // The colour is already multiplied by its alpha, so only the background is weighted, and
        // 127 rounds to nearest. Colour 64 with alpha 128 over 30 gives 64 + (30 * 127 + 127) /
        // 255 = 79. The minimum stops a colour greater than its alpha from wrapping round.
        for (int c = 0; c < 3; ++c)
            pixels[c] = static_cast<BYTE>(std::min(255u, pixels[c] + (back[c] * clear + 127) / 255));
        pixels[3] = 255;
    }
}

bool Decode(std::string_view bytes, SIZE bound, COLORREF background, Picture& picture)
{
    Com<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                factory.Out())))
        return false;
    Com<IWICStream> stream;
    // The stream reads the caller's memory in place, so `bytes` must stay valid while anything in
    // this chain is in use; all of it is local to this call.
    if (FAILED(factory->CreateStream(&stream.p)) ||
        FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()))))
        return false;
    Com<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder.p)))
        return false;
    GUID container{};
    decoder->GetContainerFormat(&container);
    Com<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (FAILED(decoder->GetFrame(0, &frame.p)) || FAILED(frame->GetSize(&width, &height)) || width == 0 ||
        height == 0)
        return false;
    // Filled before the size test, so a refused picture can still be described.
    picture.kind = KindOf(container);
    picture.sourceWidth = static_cast<int>(width);
    picture.sourceHeight = static_cast<int>(height);

    // The size is known before a pixel is decoded.
    const double scale = std::min({1.0, static_cast<double>(std::max<LONG>(bound.cx, 1)) / width,
                                   static_cast<double>(std::max<LONG>(bound.cy, 1)) / height});
    // A 4000 x 3000 picture in a 1000 x 600 bound has scale min(1, 0.25, 0.2) = 0.2 and becomes
    // 800 x 600. The floor of 1 keeps a very thin picture: 10000 x 1 at scale 0.01 would otherwise
    // round to no height.
    const UINT fitWidth = std::max(1u, static_cast<UINT>(width * scale + 0.5));
    const UINT fitHeight = std::max(1u, static_cast<UINT>(height * scale + 0.5));
    IWICBitmapSource* source = frame.p;
    Com<IWICBitmap> reduced;
    // A failed reduction is no error: the source stays the full frame, and the scaler does the
    // work.
    if (scale < 1.0 && DecodeReduced(factory.p, frame.p, fitWidth, fitHeight, reduced))
        source = reduced.p;
    UINT sourceWidth = 0, sourceHeight = 0;
    source->GetSize(&sourceWidth, &sourceHeight);
    // Tested on the source chosen above, not the frame: a huge picture passes if its codec could
    // reduce it.
    if (uint64_t{sourceWidth} * sourceHeight > LargestDecodedPixels) {
        picture.refusal = L"picture too large to show: " + std::to_wstring(width) + L" x " + std::to_wstring(height);
        return false;
    }
    Com<IWICBitmapScaler> scaler;
    if (sourceWidth != fitWidth || sourceHeight != fitHeight) {
        if (FAILED(factory->CreateBitmapScaler(&scaler.p)) ||
            FAILED(scaler->Initialize(source, fitWidth, fitHeight, WICBitmapInterpolationModeFant)))
            return false;
        source = scaler.p;
    }
    Com<IWICFormatConverter> converter;
    // LayOnBackground relies on this format: four bytes a pixel, premultiplied, alpha last.
    if (FAILED(factory->CreateFormatConverter(&converter.p)) ||
        FAILED(converter->Initialize(source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return false;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(fitWidth);
    info.bmiHeader.biHeight = -static_cast<LONG>(fitHeight);  // top-down, as WIC hands the rows out
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return false;
    const UINT stride = fitWidth * 4;
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * fitHeight, static_cast<BYTE*>(bits)))) {
        // The picture does not own the bitmap yet, so it must be deleted here.
        DeleteObject(bitmap);
        return false;
    }
    LayOnBackground(static_cast<BYTE*>(bits), size_t{fitWidth} * fitHeight, background);
    // The handle is stored without deleting an earlier one: callers pass a Picture that holds no
    // bitmap.
    picture.bitmap = bitmap;
    picture.width = static_cast<int>(fitWidth);
    picture.height = static_cast<int>(fitHeight);
    return true;
}

}  // namespace

Picture::~Picture()
{
    if (bitmap)
        DeleteObject(bitmap);
}

bool DecodePicture(std::string_view bytes, SIZE bound, COLORREF background, Picture& picture)
{
    // The stream takes its length as a DWORD, so a longer value would be cut by the cast.
    if (bytes.empty() || bytes.size() > MAXDWORD)
        return false;
    ComOnThread com;
    // Every COM object is released inside: before COM may end on the thread.
    return Decode(bytes, bound, background, picture);
}

std::wstring DescribePicture(const Picture& picture, size_t byteCount)
{
    return picture.kind + L", " + std::to_wstring(picture.sourceWidth) + L" x " +
           std::to_wstring(picture.sourceHeight) + L", " + std::to_wstring(byteCount) + L" bytes";
}
