/*
 * Turns an environment snapshot into name/value variables, lets callers set a variable whose name
 * matches an existing one regardless of case, and builds a sorted, NUL-separated environment block
 * from the result. parseEnvironment reads a snapshot, setVariable replaces or appends, and
 * buildEnvironment first refuses any bad variable, then sorts, then refuses names that differ only
 * in case. compareNames is the one ordering used by the replacement, the sort and the duplicate
 * check.
 */
#include "environment.h"

#include <windows.h>

#include <algorithm>

#include "environment_text.h"
#include "text_forms.h"

namespace quillrun {

namespace {

char16_t upper(char16_t c) {
    // One unit at a time, as the Java side's Character.toUpperCase(char).
    wchar_t unit = static_cast<wchar_t>(c);
    CharUpperBuffW(&unit, 1);
    return static_cast<char16_t>(unit);
}

int compareNames(const std::u16string &left, const std::u16string &right) {
    const size_t common = std::min(left.size(), right.size());
    for (size_t i = 0; i < common; ++i) {
        const int a = upper(left[i]);
        const int b = upper(right[i]);
        if (a != b) {
            return a - b;
        }
    }
    // On a common prefix the shorter name sorts first: "AB" against "ABC" gives 2 - 3 = -1.
    return static_cast<int>(left.size()) - static_cast<int>(right.size());
}

std::string describe(const std::u16string &name) {
    return "environment variable \"" + common::toUtf8(name) + "\"";
}

std::string refusal(const Variable &variable) {
    if (variable.name.empty()) {
        return "environment variable name is empty";
    }
    if (variable.name.find(u'\0') != std::u16string::npos) {
        return describe(variable.name) + ": name contains NUL";
    }
    if (variable.name.find(u'=', 1) != std::u16string::npos) {
        return describe(variable.name) + ": name contains '=' after its first character";
    }
    if (variable.value.find(u'\0') != std::u16string::npos) {
        return describe(variable.name) + ": value contains NUL";
    }
    return "";
}

}  // namespace

std::vector<Variable> parseEnvironment(const std::u16string &snapshot) {
    std::vector<Variable> variables;
    for (const std::u16string &entry : common::blockEntries(snapshot)) {
        // Searching from index 1 keeps a leading '=' in the name: "=C:=C:\x" splits at index 3
        // into "=C:" and "C:\x". Entries with no later '=' are dropped.
        const size_t equals = entry.find(u'=', 1);
        if (equals != std::u16string::npos) {
            variables.push_back({entry.substr(0, equals), entry.substr(equals + 1)});
        }
    }
    return variables;
}

void setVariable(std::vector<Variable> &variables, const std::u16string &name,
                 const std::u16string &value) {
    for (Variable &variable : variables) {
        if (compareNames(variable.name, name) == 0) {
            // The stored name takes the new spelling as well as the new value.
            variable = {name, value};
            return;
        }
    }
    variables.push_back({name, value});
}

EnvironmentBlock buildEnvironment(std::vector<Variable> variables) {
    for (const Variable &variable : variables) {
        const std::string why = refusal(variable);
        if (!why.empty()) {
            return {false, u"", why};
        }
    }
    // After sorting, names that compare equal are neighbours, so the loop below only needs to
    // compare each name with the one before it.
    std::stable_sort(variables.begin(), variables.end(), [](const Variable &a, const Variable &b) {
        return compareNames(a.name, b.name) < 0;
    });
    for (size_t i = 1; i < variables.size(); ++i) {
        if (compareNames(variables[i - 1].name, variables[i].name) == 0) {
            return {false, u"",
                    describe(variables[i - 1].name) + " and " + describe(variables[i].name) +
                        " differ only in case"};
        }
    }
    // An empty environment is still written as two NULs.
    if (variables.empty()) {
        return {true, std::u16string(2, u'\0'), ""};
    }
    std::u16string block;
    for (const Variable &variable : variables) {
        block += variable.name + u'=' + variable.value + u'\0';
    }
    // This NUL follows the last entry's own NUL and ends the block.
    block += u'\0';
    return {true, block, ""};
}

}  // namespace quillrun
