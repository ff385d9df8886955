/*
 * Tests a registry that finds classes by name and makes objects from them. Two plug-in classes
 * below a common base, one component outside it and one persistent class that is no component are
 * registered in lists with and without a base-class limit. Lookups and creations are then checked
 * by result or by exact error text. The last test drives the single shared registry and must find
 * none at its start; the other tests build lists of their own.
 */
#include "foundation/components/class_list.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>


namespace qx {
namespace {

class TPlugin : public TComponent {
  QX_CLASS(TPlugin, TComponent)

public:
  using TComponent::TComponent;
};

class TAlphaPlugin : public TPlugin {
  QX_CLASS(TAlphaPlugin, TPlugin)

public:
  using TPlugin::TPlugin;
};

class TBetaPlugin : public TPlugin {
  QX_CLASS(TBetaPlugin, TPlugin)

public:
  using TPlugin::TPlugin;
};

// Not a plug-in: must never come out of a name meant for one.
class TCommand : public TComponent {
  QX_CLASS(TCommand, TComponent)

public:
  using TComponent::TComponent;
};

// Persistent but not a component, so it is made without an owner and must be refused where a
// component is expected.
class TRecordKind : public TPersistent {
  QX_CLASS(TRecordKind, TPersistent)
};

// Walks the indexes from 0 to Count() - 1, so the result shows the list's own order as well as its
// content.
std::vector<std::string> Listed(const TClassList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.GetClass(i)->ClassName());
  return names;
}

// The message of the EQXException that f raises, or "no error".

TEST(ClassList, ListsInNameOrder) {
  TClassList list;
  EXPECT_EQ(list.Count(), 0);
  // Registered as TCommand, TBetaPlugin and then TAlphaPlugin, yet the class added last must come
  // out at index 0.
  list.RegisterClasses({TCommand::StaticClass(), TBetaPlugin::StaticClass()});
  list.RegisterClass(TAlphaPlugin::StaticClass());
  EXPECT_EQ(Listed(list), (std::vector<std::string>{"TAlphaPlugin", "TBetaPlugin", "TCommand"}));
  EXPECT_EQ(list.GetClass(0), TAlphaPlugin::StaticClass());
  EXPECT_EQ(list.FindClass("TBetaPlugin"), TBetaPlugin::StaticClass());
}

TEST(ClassList, Errors) {
  TClassList open;
  open.RegisterClass(TAlphaPlugin::StaticClass());
  // Accepts only TPlugin and its descendants. It stays empty while the table runs, which the
  // "empty registry" row depends on.
  TClassList plugins(TPlugin::StaticClass());
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  };
  // The lambdas hold both lists by reference and run only in the loop below, in table order.
  const Case cases[] = {
      {"same class twice", [&] { open.RegisterClass(TAlphaPlugin::StaticClass()); },
       "Класс \"TAlphaPlugin\" уже зарегистрирован"},
      {"name in another case", [&] { open.FindClass("TALPHAPLUGIN"); },
       "Класс \"TALPHAPLUGIN\" не зарегистрирован"},
      {"absent name", [&] { open.FindClass("TGamma"); }, "Класс \"TGamma\" не зарегистрирован"},
      {"empty registry", [&] { plugins.FindClass("TAlphaPlugin"); },
       "Класс \"TAlphaPlugin\" не зарегистрирован"},
      {"outside the base class", [&] { plugins.RegisterClass(TCommand::StaticClass()); },
       "Попытка зарегистрировать класс \"TCommand\" в списке, котором разрешены наследники \"TPlugin\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.what;

  plugins.RegisterClass(TPlugin::StaticClass());  // the base class itself is accepted
  EXPECT_EQ(plugins.FindClass("TPlugin"), TPlugin::StaticClass());
}

TEST(ClassList, ClassesBeforeAFailureStay) {
  TClassList plugins(TPlugin::StaticClass());
  EXPECT_NE(ErrorOf([&] {
              plugins.RegisterClasses(
                  {TBetaPlugin::StaticClass(), TCommand::StaticClass(), TAlphaPlugin::StaticClass()});
            }),
            "no error");
  // Registration is not all or nothing: TBetaPlugin went in before the failure, TCommand was
  // refused, and TAlphaPlugin after it was never reached.
  EXPECT_EQ(Listed(plugins), (std::vector<std::string>{"TBetaPlugin"}));
}

// Names that were stored or received only ever make objects of the expected class.
TEST(ClassList, CreationFromOutsideNamesKeepsToTheExpectedClass) {
  TClassList general;
  general.RegisterClasses({TAlphaPlugin::StaticClass(), TCommand::StaticClass(), TRecordKind::StaticClass()});
  struct Case {
    const char* name;
    bool plugin;
  };
  // The second and third names are registered but are no plug-ins, while the last is not
  // registered at all. All three must give the same message, so the error does not tell a wrong
  // class from an absent name.
  const Case cases[] = {{"TAlphaPlugin", true}, {"TCommand", false}, {"TRecordKind", false}, {"TObject", false}};
  for (const Case& c : cases) {
    const std::string expected_error = std::string("Класс \"") + c.name + "\" не зарегистрирован";
    if (c.plugin) {
      EXPECT_EQ(general.FindClass(c.name, TPlugin::StaticClass())->ClassName(), c.name);
    } else {
      EXPECT_EQ(ErrorOf([&] { general.FindClass(c.name, TPlugin::StaticClass()); }), expected_error) << c.name;
      EXPECT_EQ(ErrorOf([&] { general.NewComponent<TPlugin>(c.name, nullptr); }), expected_error) << c.name;
    }
  }

  TComponent owner(nullptr);
  // A component comes back as a raw pointer tied to its owner, whereas NewObject below hands
  // ownership to the caller in a unique_ptr.
  TPlugin* made = general.NewComponent<TPlugin>("TAlphaPlugin", &owner);
  EXPECT_EQ(ClassTypeOf(made), TAlphaPlugin::StaticClass());
  EXPECT_EQ(made->Owner(), &owner);

  std::unique_ptr<TPersistent> kind = general.NewObject<TPersistent>("TRecordKind");
  EXPECT_EQ(ClassTypeOf(kind.get()), TRecordKind::StaticClass());
  // The same name that just worked for TPersistent fails here, because the class does not descend
  // from TComponent.
  EXPECT_EQ(ErrorOf([&] { general.NewObject<TComponent>("TRecordKind"); }),
            "Класс \"TRecordKind\" не зарегистрирован");
}

// The program's registry: made once, open to every class, stored names made through it.
TEST(ClassList, TheProgramRegistryLivesFromItsCreationToItsRelease) {
  ASSERT_EQ(GlobalClassList(), nullptr);
  CreateGlobalClassList();
  TClassList* list = GlobalClassList();
  ASSERT_NE(list, nullptr);
  // A second creation must leave the existing registry in place, or pointers already taken and
  // classes already registered would be lost.
  CreateGlobalClassList();
  EXPECT_EQ(GlobalClassList(), list);
  list->RegisterClasses({TBetaPlugin::StaticClass(), TRecordKind::StaticClass()});
  TComponent owner(nullptr);
  EXPECT_EQ(ClassTypeOf(list->NewComponent<TPlugin>("TBetaPlugin", &owner)), TBetaPlugin::StaticClass());
  EXPECT_EQ(ErrorOf([&] { list->NewComponent<TPlugin>("TRecordKind", &owner); }),
            "Класс \"TRecordKind\" не зарегистрирован");
  // Release must also reset the pointer to null, the state that the first assertion of this test
  // needs.
  FreeGlobalClassList();
  EXPECT_EQ(GlobalClassList(), nullptr);
}

}  // namespace
}  // namespace qx
