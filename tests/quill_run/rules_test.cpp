// quill-run builds command lines and environment blocks by the Java helpers'
// rules: checked case by case against what the Java side made of the shared
// vectors at build time.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "crosscheck_files.h"
#include "environment.h"
#include "text_forms.h"

namespace {

using namespace std::string_literals;

// What the build gave the Java tool: the program of every case that names
// none, and an argument put before every case's own.
const char16_t DEFAULT_PROGRAM[] = u"quill_child.exe";
const char16_t PREFIX_ARGUMENT[] = u"args";

// On a malformed value the failure is recorded, but the test goes on with the units decoded before
// the error, which unescape leaves in place.
std::u16string unescaped(const std::string &text) {
    std::u16string units;
    std::string error;
    EXPECT_TRUE(common::unescape(text, units, error)) << error;
    return units;
}

// The source vectors, which keep the inputs of refused cases too.
std::vector<crosscheck::Record> sourceVectors(const char *file) {
    // Each read error becomes its own failure naming the file. An empty result fails too, so a
    // file that yields no records cannot pass with no checks made.
    std::vector<std::string> errors;
    std::vector<crosscheck::Record> records = crosscheck::readRecords(
        std::string(QUILL_VECTORS_DIR "/") + file, errors, crosscheck::Keywords::BARE_ALLOWED);
    for (const std::string &error : errors) {
        ADD_FAILURE() << file << ": " << error;
    }
    EXPECT_FALSE(records.empty()) << file;
    return records;
}

// True when any field has this keyword, whatever its value. A reject field is all that marks a
// refused case.
bool hasKeyword(const crosscheck::Record &record, const char *keyword) {
    for (const crosscheck::Field &field : record.fields) {
        if (field.keyword == keyword) {
            return true;
        }
    }
    return false;
}

TEST(QuillRunRules, CommandLinesAsTheJavaHelperBuildsThem) {
    // Java results are looked up by case name. If two cases share a name, the later one wins.
    std::map<std::string, const crosscheck::CommandLineCase *> javaCases;
    for (const crosscheck::CommandLineCase &c : crosscheck::commandLineFile().cases) {
        javaCases[c.name] = &c;
    }
    int built = 0;
    int refused = 0;
    for (const crosscheck::Record &record : sourceVectors("command_lines.txt")) {
        SCOPED_TRACE("case " + record.name);
        // Each case starts from the default program and the prefix argument. A later program field
        // replaces an earlier one, and arg fields append in order, so arg=a then arg=b gives
        // {args, a, b}.
        std::u16string program = DEFAULT_PROGRAM;
        std::vector<std::u16string> arguments = {PREFIX_ARGUMENT};
        for (const crosscheck::Field &field : record.fields) {
            if (field.keyword == "program") {
                program = unescaped(field.value);
            } else if (field.keyword == "arg") {
                arguments.push_back(unescaped(field.value));
            }
        }
        const quillrun::CommandLine line = quillrun::buildCommandLine(program, arguments);
        // Refused cases are settled before the Java lookup because the source vectors keep inputs
        // that have no Java result. Only the refusal is checked, not its message.
        if (hasKeyword(record, "reject")) {
            EXPECT_FALSE(line.ok) << "built " << common::toUtf8(line.line);
            ++refused;
            continue;
        }
        // An ASSERT here ends the whole test, so the cases after a missing one are not run.
        ASSERT_TRUE(javaCases.count(record.name)) << "no Java result for this case";
        const crosscheck::CommandLineCase &java = *javaCases[record.name];
        ASSERT_TRUE(line.ok) << line.error;
        // Escaped forms are compared so that a mismatch in quotes, NULs or non-ASCII units prints
        // as readable ASCII.
        EXPECT_EQ(common::escape(line.line), common::escape(java.commandLine));
        ++built;
    }
    // These floors make the test fail when most cases are skipped or go missing, which per-case
    // checks alone would not show.
    EXPECT_GE(built, 10);
    EXPECT_GE(refused, 5);
}

TEST(QuillRunRules, EnvironmentBlocksAsTheJavaHelperBuildsThem) {
    std::map<std::string, const crosscheck::EnvironmentCase *> javaCases;
    for (const crosscheck::EnvironmentCase &c : crosscheck::environmentFile().cases) {
        javaCases[c.name] = &c;
    }
    int built = 0;
    int refused = 0;
    for (const crosscheck::Record &record : sourceVectors("environments.txt")) {
        SCOPED_TRACE("case " + record.name);
        // A name field starts a new variable with an empty value, and a value field sets the
        // latest one. A value before any name is dropped, so name=A, value=1, name=B gives A=1 and
        // B with an empty value.
        std::vector<quillrun::Variable> variables;
        for (const crosscheck::Field &field : record.fields) {
            if (field.keyword == "name") {
                variables.push_back({unescaped(field.value), u""});
            } else if (field.keyword == "value" && !variables.empty()) {
                variables.back().value = unescaped(field.value);
            }
        }
        const quillrun::EnvironmentBlock block = quillrun::buildEnvironment(variables);
        if (hasKeyword(record, "reject")) {
            EXPECT_FALSE(block.ok) << "built " << common::escape(block.block);
            ++refused;
            continue;
        }
        ASSERT_TRUE(javaCases.count(record.name)) << "no Java result for this case";
        ASSERT_TRUE(block.ok) << block.error;
        EXPECT_EQ(common::escape(block.block), common::escape(javaCases[record.name]->block));
        ++built;
    }
    // The same guard as for command lines, with smaller floors for the smaller vector file.
    EXPECT_GE(built, 5);
    EXPECT_GE(refused, 3);
}

TEST(QuillRunRules, SettingAVariableReplacesItsCaseTwin) {
    std::vector<quillrun::Variable> variables =
        quillrun::parseEnvironment(u"=C:=C:\\x\0Path=a\0B=1\0"s);
    // Path and PATH differ only in case, so the expected block has one entry, PATH=b, and no Path.
    quillrun::setVariable(variables, u"PATH", u"b");
    quillrun::setVariable(variables, u"NEW", u"2");
    const quillrun::EnvironmentBlock block = quillrun::buildEnvironment(variables);
    ASSERT_TRUE(block.ok) << block.error;
    // The expected entries run =C:..., B, NEW, PATH, which is ascending by name, and end with the
    // block's closing NUL.
    EXPECT_EQ(common::escape(block.block), common::escape(u"=C:=C:\\x\0B=1\0NEW=2\0PATH=b\0\0"s));
}

}  // namespace
