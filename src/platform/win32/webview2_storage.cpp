#include "platform/win32/webview2_storage.h"

#include <cwchar>
#include <memory>
#include <utility>

#include "platform/win32/com_object.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

using namespace webview2;

namespace {

// One call's answer, shared with its handler, which may be called after the
// wait for it was given up.
struct Answer {
    bool done = false;
    bool taken = false;
    std::wstring json;
};

class AnswerHandler : public ComObject<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler> {
public:
    explicit AnswerHandler(std::shared_ptr<Answer> answer)
        : ComObject(IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler),
          answer_(std::move(answer)) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR json) override {
        if (answer_->done) return S_OK;
        answer_->done = true;
        if (FAILED(errorCode) || json == nullptr) return S_OK;
        // Each character is at least one byte of UTF-8: a longer text could
        // only be refused once it had been copied and converted.
        const std::size_t length = wcsnlen(json, devtools::kMaxAnswerBytes + 1);
        if (length > devtools::kMaxAnswerBytes) return S_OK;
        answer_->json.assign(json, length);
        answer_->taken = true;
        return S_OK;
    }

private:
    ~AnswerHandler() override = default;
    std::shared_ptr<Answer> answer_;
};

}  // namespace

devtools::Call devToolsOf(ICoreWebView2* view, HWND holdBack, DWORD timeoutMs) {
    view->AddRef();
    const std::shared_ptr<ICoreWebView2> held(view, [](ICoreWebView2* v) { v->Release(); });
    return [held, holdBack, timeoutMs](const std::string& method, const std::string& params,
                                       std::string& result) {
        result.clear();
        auto answer = std::make_shared<Answer>();
        auto* handler = new AnswerHandler(answer);
        const HRESULT called =
            held->CallDevToolsProtocolMethod(utf8ToWide(method).c_str(), utf8ToWide(params).c_str(), handler);
        handler->Release();
        if (FAILED(called)) return false;
        if (!pumpUntil([&answer] { return answer->done; }, timeoutMs, holdBack) || !answer->taken)
            return false;
        result = wideToUtf8(answer->json);
        return true;
    };
}

}  // namespace wgs::win32
