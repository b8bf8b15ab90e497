#pragma once

// Windows.Foundation.Uri: an absolute address. Text that is not one is refused with
// hresult_invalid_argument.

#include "winapi/winrt_base.h"

namespace winrt::Windows::Foundation {

class Uri {
public:
    explicit Uri(const hstring& uri);

    hstring AbsoluteUri() const { return text_; }
    // In lower case.
    hstring SchemeName() const { return scheme_; }

private:
    hstring text_;
    hstring scheme_;
};

} // namespace winrt::Windows::Foundation
