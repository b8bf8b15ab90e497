#pragma once

// COM objects: IUnknown, counted references (winrt::com_ptr), task memory, and the stand-in's
// way of making handler objects from callables (Callback).

#include <atomic>
#include <type_traits>
#include <utility>

#include "winapi/base.h"

struct IUnknown {
    static constexpr IID iid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);

// Memory that callers free with CoTaskMemFree.
void* CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(void* memory);

namespace winapi::com {

// True when the interface or one of its bases has the id.
template <typename I>
constexpr bool hasInterface(REFIID iid)
{
    if (iid == I::iid) {
        return true;
    }
    if constexpr (requires { typename I::Base; }) {
        return hasInterface<typename I::Base>(iid);
    } else {
        return false;
    }
}

// Reference counting and QueryInterface for an object implementing the interfaces.
template <typename... Interfaces>
class Implements : public Interfaces... {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        (void)((hasInterface<Interfaces>(iid) ? (*object = static_cast<Interfaces*>(this), true) : false) || ...);
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    virtual ~Implements() = default;

private:
    std::atomic<ULONG> references_{1};
};

template <typename I, typename F, typename Method>
class CallbackObject;

template <typename I, typename F, typename Class, typename... Args>
class CallbackObject<I, F, HRESULT (Class::*)(Args...)> final : public Implements<I> {
public:
    explicit CallbackObject(F f) : f_(std::move(f)) {}
    HRESULT Invoke(Args... args) override { return f_(args...); }

private:
    F f_;
};

} // namespace winapi::com

namespace winrt {

// A counted reference to a COM object.
template <typename T>
class com_ptr {
public:
    com_ptr() noexcept = default;
    com_ptr(std::nullptr_t) noexcept {}
    com_ptr(const com_ptr& other) noexcept : p_(other.p_) { addRef(); }
    com_ptr(com_ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~com_ptr() { release(); }
    com_ptr& operator=(com_ptr other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Releases what is held and gives the address to receive a new reference.
    T** put() noexcept
    {
        release();
        return &p_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    // Takes over a reference without counting it.
    void attach(T* p) noexcept
    {
        release();
        p_ = p;
    }
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    void copy_from(T* p) noexcept
    {
        release();
        p_ = p;
        addRef();
    }

    // The object as another of its interfaces; empty when it has none.
    template <typename To>
    com_ptr<To> try_as() const noexcept
    {
        com_ptr<To> result;
        if (p_ != nullptr) {
            p_->QueryInterface(To::iid, result.put_void());
        }
        return result;
    }

private:
    void addRef() noexcept
    {
        if (p_ != nullptr) {
            p_->AddRef();
        }
    }
    void release() noexcept
    {
        if (T* p = std::exchange(p_, nullptr)) {
            p->Release();
        }
    }

    T* p_ = nullptr;
};

// A new object of the implementing class, with one reference.
template <typename T, typename... Args>
com_ptr<T> make_self(Args&&... args)
{
    com_ptr<T> result;
    result.attach(new T(std::forward<Args>(args)...));
    return result;
}

} // namespace winrt

// A handler object of interface I whose Invoke calls f; the caller holds its one reference.
template <typename I, typename F>
winrt::com_ptr<I> Callback(F f)
{
    using Object = winapi::com::CallbackObject<I, F, decltype(&I::Invoke)>;
    winrt::com_ptr<I> result;
    result.attach(new Object(std::move(f)));
    return result;
}
