#include "platform/video_devices.h"

#include "platform/windows/com_pointer.h"
#include "platform/windows/common/wide_text.h"
#include "platform/windows/hresult_text.h"

#include <memory>
#include <objbase.h>
#include <oaidl.h>
#include <ocidl.h>
#include <strmif.h>

namespace reeltwine::platform {

namespace {

// DirectShow's fixed identifiers, spelled out so no import library of GUIDs is needed.
constexpr CLSID system_device_enumerator = {0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr IID create_device_enumerator = {0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr CLSID video_input_category = {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr IID property_bag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

struct VariantClearer {
    void operator()(VARIANT* value) const { ::VariantClear(value); }
};

// The device's "FriendlyName" as text; empty when it has none that reads as text.
std::string friendly_name(IMoniker& moniker)
{
    ComPointer<IPropertyBag> bag;
    if (FAILED(moniker.BindToStorage(nullptr, nullptr, property_bag, bag.out_void())) || !bag)
        return {};
    VARIANT value;
    ::VariantInit(&value);
    std::unique_ptr<VARIANT, VariantClearer> value_owner(&value);
    if (FAILED(bag->Read(L"FriendlyName", &value, nullptr)))
        return {};
    // VariantChangeType gives the text the conversion through PROPVARIANT would, and Wine's
    // VariantToPropVariant is a stub that ends the process.
    VARIANT text;
    ::VariantInit(&text);
    std::unique_ptr<VARIANT, VariantClearer> text_owner(&text);
    if (FAILED(::VariantChangeType(&text, &value, 0, VT_BSTR)) || text.vt != VT_BSTR || !text.bstrVal)
        return {};
    return utf8_from_wide(std::wstring_view(text.bstrVal, ::SysStringLen(text.bstrVal)));
}

} // namespace

Result<std::vector<std::string>> list_video_input_devices()
{
    // Left initialised for the thread's later calls; a thread set up otherwise keeps its model.
    (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    ComPointer<ICreateDevEnum> devices;
    HRESULT const created = ::CoCreateInstance(system_device_enumerator, nullptr, CLSCTX_INPROC_SERVER,
                                               create_device_enumerator, devices.out_void());
    if (FAILED(created) || !devices)
        return Error{"CoCreateInstance(SystemDeviceEnum) failed: " + hresult_text(created)};

    std::vector<std::string> names;
    // An empty category answers S_FALSE and no enumerator.
    ComPointer<IEnumMoniker> monikers;
    (void)devices->CreateClassEnumerator(video_input_category, monikers.out(), 0);
    if (!monikers)
        return names;
    for (;;) {
        ComPointer<IMoniker> moniker;
        ULONG fetched = 0;
        if (monikers->Next(1, moniker.out(), &fetched) != S_OK || fetched != 1 || !moniker)
            break;
        if (auto name = friendly_name(*moniker.get()); !name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace reeltwine::platform
