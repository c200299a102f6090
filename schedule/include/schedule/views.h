#pragma once

#include <cstdint>
#include <string_view>

namespace schedule {

// What the load needs of the window, and nothing more, so that it runs
// without one. Texts are UTF-8.
class TLoadView {
public:
    // Shows the number as decimal text in the counter.
    virtual void SetCounter(std::int32_t value) = 0;
    // The number the counter shows; text that is not a whole number reads
    // as 0.
    virtual std::int32_t ReadCounter() = 0;
    // Shows the text in a modal message and returns when it is closed.
    virtual void ShowMessage(std::string_view text) = 0;

protected:
    TLoadView() = default;
    TLoadView(const TLoadView&) = default;
    TLoadView& operator=(const TLoadView&) = default;
    ~TLoadView() = default;
};

// What the tally needs of the window.
class TTallyView {
public:
    // Adds the text as the last line of the list.
    virtual void AppendLine(std::string_view text) = 0;

protected:
    TTallyView() = default;
    TTallyView(const TTallyView&) = default;
    TTallyView& operator=(const TTallyView&) = default;
    ~TTallyView() = default;
};

}  // namespace schedule
