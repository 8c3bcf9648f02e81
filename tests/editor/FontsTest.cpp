#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace tovalin;

TEST (Fonts, EditorsShareOneSetOfFacesThatTheLastOneFrees)
{
    std::weak_ptr<Faces> watched;
    {
        test::OpenEditor first;
        watched = getFaces();
        {
            test::OpenEditor second;
            EXPECT_EQ (getFaces(), watched.lock());
        }
        EXPECT_FALSE (watched.expired()); // the first editor still holds them
    }
    EXPECT_TRUE (watched.expired());

    // A font asked for with no editor open builds the faces, and its own
    // typeface outlives them.
    const auto regular = font (16.0f, 1);
    EXPECT_TRUE (watched.expired());
    EXPECT_EQ (regular.getHeight(), 16.0f);
    EXPECT_EQ (regular.getTypefacePtr()->getName(), "Inter");

    test::OpenEditor reopened;
    EXPECT_FALSE (getFaces() == nullptr);
}

TEST (Fonts, TheFourWeightsAreTheEmbeddedInterFaces)
{
    const auto faces = getFaces();
    const char* const styles[] = { "Light", "Regular", "Semi Bold", "Bold" };

    for (int weight = 0; weight < 4; ++weight)
    {
        ASSERT_NE (faces->face[weight], nullptr) << weight;
        EXPECT_EQ (faces->face[weight]->getName(), "Inter") << weight;
        EXPECT_EQ (faces->face[weight]->getStyle(), styles[weight]) << weight;

        const auto f = font (12.5f, weight);
        EXPECT_EQ (f.getTypefacePtr(), faces->face[weight]) << weight;
        EXPECT_EQ (f.getHeight(), 12.5f) << weight;
    }

    // Heavier faces set the same text wider.
    EXPECT_LT (font (20.0f, 0).getStringWidthFloat ("VIOLIN"), font (20.0f, 3).getStringWidthFloat ("VIOLIN"));
}
