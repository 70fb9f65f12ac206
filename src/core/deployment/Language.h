#pragma once

// The languages both programs speak, each text in English and Simplified
// Chinese. What the core says to a person, a box's text, a report page or a
// verdict line, it says in one of them.
enum class Language { English, Chinese };
