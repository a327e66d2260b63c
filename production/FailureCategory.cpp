#include "production/FailureCategory.h"

#include <map>

std::string CategoryOfStep(const std::string& step) {
    static const std::map<std::string, std::string> kCategories = {
        // A chip that does not take ISP mode cannot have its flash identified.
        {"isp-mode", "identify"},
        {"flash-id", "identify"},
        // The identified flash cannot hold the image where it is to go.
        {"range", "identify"},
        {"unprotect", "protect-state"},
        {"erase", "erase"},
        {"blank", "blank"},
        {"program", "program"},
        {"verify", "verify"},
        {"protect", "protect"},
        {"leave-isp-mode", "leave-isp"},
    };
    const auto found = kCategories.find(step);
    return found != kCategories.end() ? found->second : step;
}

std::string FailureCategory(const AutoResult& result) {
    if (result.success) return "";
    if (result.stopped) return "stopped";
    if (result.linkLost) return "lost-device";
    if (!result.failedStep.empty()) return CategoryOfStep(result.failedStep);
    // A run that failed without naming a step: a step's worker failed (gIspFail) after a
    // refusal that was already counted, which cannot be told apart here.
    return "identify";
}
