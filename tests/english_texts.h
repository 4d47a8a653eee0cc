// SPDX-License-Identifier: GPL-3.0-or-later
// For a test program that compares the engine's or kiwel's texts with their English: the run speaks
// English, whatever the language of the machine the tests run on.
#pragma once

#include <gtest/gtest.h>

#include "language.h"

class EnglishTexts : public ::testing::Environment {
public:
    void SetUp() override { language::set(language::Language::English); }
};

inline const auto* const g_english_texts = ::testing::AddGlobalTestEnvironment(new EnglishTexts);
