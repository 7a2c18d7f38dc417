// A memo's lines as shown (wrapped at its width), which printing uses, next to
// the typed lines.
#include <gtest/gtest.h>

#include "platform/big5_text.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace varnel::forms {
namespace {

TEST(MemoLinesTest, DisplayLinesWrapLongLinesAtTheMemoWidth) {
  Form form;
  auto* memo = new Memo(&form);
  memo->setBounds(0, 0, 200, 100);
  memo->setFontHeight(16);
  const std::string longLine = big5("送貨前請先致電. 這一行很長很長, 會在備註欄的寬度折成兩行或更多行.");
  memo->setText(big5("短行") + "\n\n" + longLine);
  EXPECT_EQ(memo->lines(), (std::vector<std::string>{big5("短行"), "", longLine}));

  const auto shown = memo->displayLines();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], big5("短行"));
  EXPECT_EQ(shown[1], "");
  std::string joined;
  for (size_t i = 2; i < shown.size(); ++i) joined += shown[i];
  EXPECT_EQ(joined, longLine);

  memo->setBounds(0, 0, 2000, 100);
  EXPECT_EQ(memo->displayLines(), memo->lines());
  memo->setText("");
  EXPECT_TRUE(memo->displayLines().empty());
}

}  // namespace
}  // namespace varnel::forms
