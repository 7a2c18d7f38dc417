#include "server/operations/client_condition.h"

#include <gtest/gtest.h>

namespace varnel {
namespace {

TEST(ClientCondition, IsTakenOnlyAsOneCompleteCondition) {
  const std::optional<std::string> refused;
  struct Case {
    const char* text;
    LeadingAnd leading;
    std::optional<std::string> expected;
  } cases[] = {
      {"", LeadingAnd::Expected, ""},
      {"   ", LeadingAnd::None, ""},
      {" and ", LeadingAnd::Expected, ""},
      {" and branch=5", LeadingAnd::Expected, "branch=5"},
      {" AND (cancel=true)", LeadingAnd::Expected, "(cancel=true)"},
      {" and(cancel=true)", LeadingAnd::Expected, "(cancel=true)"},
      {" and and x=1", LeadingAnd::Expected, "and x=1"},  // only one is taken off
      {"android=1", LeadingAnd::Expected, "android=1"},
      {" and x=1", LeadingAnd::None, "and x=1"},  // stays, and will not compile
      {"name like '%a%'", LeadingAnd::None, "name like '%a%'"},
      {"name=')('", LeadingAnd::None, "name=')('"},
      {"name='it''s'", LeadingAnd::None, "name='it''s'"},
      {"category=5", LeadingAnd::None, "category=5"},
      {" or true", LeadingAnd::Expected, "or true"},
      {"x=1) or (1=1", LeadingAnd::None, refused},
      {" and x=1) or (to=null", LeadingAnd::Expected, refused},
      {"(x=1", LeadingAnd::None, refused},
      {"x=1)", LeadingAnd::None, refused},
      {"name='abc", LeadingAnd::None, refused},
      {"name='a'') or (1=1'", LeadingAnd::None, "name='a'') or (1=1'"},  // one literal
      // Which fields a filter may read is decided on its compiled form
      // (hidden_fields_test.cpp); here a field's name is only text.
      {"name='password'", LeadingAnd::None, "name='password'"},
      {"passwords=1", LeadingAnd::None, "passwords=1"},
      // A comment would hide a quote from the balance check while the compiler
      // reads what follows as code.
      {"name='x' --'\n) or (to=null", LeadingAnd::None, refused},
      {" and x=1 --", LeadingAnd::Expected, refused},
      {"x=1--2", LeadingAnd::None, refused},
      {"quantity=-1", LeadingAnd::None, "quantity=-1"},
      {"quantity - -1 > 0", LeadingAnd::None, "quantity - -1 > 0"},
      {"name like '--%'", LeadingAnd::None, "name like '--%'"},  // inside a literal it is text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(confineCondition(c.text, c.leading), c.expected) << "[" << c.text << "]";
  }
}

}  // namespace
}  // namespace varnel
