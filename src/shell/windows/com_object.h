#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <tuple>
#include <utility>
#include <windows.h>
#include <unknwn.h>

namespace reeltwine::windows_shell {

// IUnknown for a COM object of ours that offers `Interfaces`, each known by the IID at
// its place in `ids` (IUnknown answers with the first). The creator holds the first
// reference; the last Release deletes the object.
template<typename... Interfaces>
class ComObject : public Interfaces... {
public:
    using InterfaceIds = std::array<IID, sizeof...(Interfaces)>;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** out) final
    {
        if (!out)
            return E_POINTER;
        *out = offered(requested, std::index_sequence_for<Interfaces...>{});
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() final { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() final
    {
        ULONG const left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    explicit ComObject(InterfaceIds const& ids) : m_ids(ids) {}
    virtual ~ComObject() = default;

private:
    template<std::size_t... index>
    void* offered(REFIID requested, std::index_sequence<index...>)
    {
        if (IsEqualIID(requested, IID_IUnknown))
            return static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this);
        void* found = nullptr;
        ((found = found ? found : IsEqualIID(requested, m_ids[index]) ? static_cast<Interfaces*>(this) : nullptr), ...);
        return found;
    }

    InterfaceIds m_ids;
    std::atomic<ULONG> m_references{1};
};

} // namespace reeltwine::windows_shell
