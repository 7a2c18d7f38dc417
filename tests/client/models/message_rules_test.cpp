// The staff messages' rules without a screen: the filter condition and the
// memo of an answer.
#include "client/models/message_rules.h"

#include <gtest/gtest.h>

#include "platform/big5_text.h"

namespace varnel {
namespace {

TEST(MessageConditionTest, TheFilterIsOneQuotedLiteral) {
  struct Case {
    std::string typed, condition;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  stock  ", " and message like '%stock%'"},
      {"it's", " and message like '%it''s%'"},
      {"%' or message like '%", " and message like '%%'' or message like ''%%'"},
      {"a_b%", " and message like '%a_b%%'"},
  };
  for (const Case& c : cases) EXPECT_EQ(messageCondition(c.typed), c.condition) << c.typed;
}

TEST(MessageRulesTest, AnAnswerBeginsWithTheEmptyLineTheRuleAndTheSender) {
  EXPECT_EQ(answerMemo("hello\nthere", big5("陳安娜")),
            "\n------------------------------\n" + big5("回覆 陳安娜 以下的信息:") + "\nhello\nthere");
}

}  // namespace
}  // namespace varnel
