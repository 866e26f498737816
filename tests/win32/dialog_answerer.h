// A person at the program's modal dialogs, for the tests: a thread that
// waits for each dialog of this process (message boxes, questions, the
// folder dialog) in turn, writes down its caption and text, and answers it
// as the test said, by the dialog's own controls. A dialog that comes out of
// turn is written down and cancelled, so that a test fails instead of
// hanging.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wgs::win32::testing {

class DialogAnswerer {
public:
    struct Answer {
        std::wstring caption;  // the dialog this answers
        int button;            // the control pressed (IDOK, IDYES, IDNO, IDCANCEL)
        std::wstring folder;   // the folder dialog: the path typed before pressing
    };
    static Answer press(const std::wstring& caption, int button) { return Answer{caption, button, L""}; }
    static Answer typeFolder(const std::wstring& caption, const std::wstring& folder) {
        return Answer{caption, IDOK, folder};
    }

    // Starts answering at once; gives up after `timeoutMs`.
    explicit DialogAnswerer(std::vector<Answer> answers, DWORD timeoutMs = 60000);
    // Waits for the thread, which has answered everything or given up.
    ~DialogAnswerer();
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    // Every dialog seen so far as "caption|text" (the text of a message box;
    // nothing for the folder dialog).
    std::vector<std::wstring> seen() const;
    // Whether every answer was given.
    bool done() const;

private:
    static DWORD WINAPI run(void* self);
    void answerAll();

    std::vector<Answer> answers_;
    DWORD timeoutMs_;
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<std::wstring> seen_;
    std::size_t given_ = 0;
    HANDLE thread_ = nullptr;
};

}  // namespace wgs::win32::testing
