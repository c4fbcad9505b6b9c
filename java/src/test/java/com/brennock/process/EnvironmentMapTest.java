package com.brennock.process;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.AbstractMap.SimpleEntry;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Consumer;
import java.util.function.Predicate;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The builder's environment map through every way in: the map's own methods, Map's defaults, and
 * the key, value and entry views with their iterators. What Windows could not hold is refused at
 * the call and leaves the map as it was; everything else works as on any map, names compared
 * without regard to case.
 */
class EnvironmentMapTest {
    private static final String BLOCK = "=C:=C:\\work\0Path=C:\\bin\0windir=C:\\Windows\0";
    private static final List<String> AS_READ =
        Collections.unmodifiableList(list("=C:=C:\\work", "Path=C:\\bin", "windir=C:\\Windows"));

    private static final Class<NullPointerException> NPE = NullPointerException.class;
    private static final Class<IllegalArgumentException> IAE = IllegalArgumentException.class;
    private static final Class<ClassCastException> CCE = ClassCastException.class;

    private static Map<String, String> environment() {
        FakeNatives fake = new FakeNatives();
        fake.setEnvironmentBlock(BLOCK);
        return Launched.builder(fake, "tool.exe").environment();
    }

    private static List<String> entries(Map<String, String> map) {
        List<String> entries = new ArrayList<>();
        for (Map.Entry<String, String> entry : map.entrySet()) {
            entries.add(entry.getKey() + "=" + entry.getValue());
        }
        return entries;
    }

    private static Arguments row(
        String what, Consumer<Map<String, String>> change, Object expected) {
        return Arguments.of(what, change, expected);
    }

    /** Keeps the order it was given: the first entry is good, the second is not. */
    private static Map<String, String> goodThen(String name, String value) {
        Map<String, String> map = new LinkedHashMap<>();
        map.put("NEW", "1");
        map.put(name, value);
        return map;
    }

    // Raw types stand for callers that pass the map on as a plain Map.
    @SuppressWarnings({"unchecked", "rawtypes"})
    private static Map<Object, Object> raw(Map<String, String> map) {
        return (Map) map;
    }

    static Stream<Arguments> refused() {
        return Stream.of(
            // Names and values that Windows cannot hold, through each way of putting one.
            row("put, '=' inside the name", m -> m.put("A=B", "x"), IAE),
            row("put, NUL in the name", m -> m.put("A\0B", "x"), IAE),
            row("put, empty name", m -> m.put("", "x"), IAE),
            row("put, NUL in the value", m -> m.put("A", "x\0y"), IAE),
            row("put, null name", m -> m.put(null, "x"), NPE),
            row("put, null value", m -> m.put("A", null), NPE),
            row("putAll, one bad name", m -> m.putAll(goodThen("A=B", "x")), IAE),
            row("putAll, one null value", m -> m.putAll(goodThen("B", null)), NPE),
            row("putIfAbsent, null value", m -> m.putIfAbsent("NEW", null), NPE),
            row("putIfAbsent, bad name", m -> m.putIfAbsent("A\0", "x"), IAE),
            row("replace, absent name, null value", m -> m.replace("NEW", null), NPE),
            row("replace, NUL in the value", m -> m.replace("Path", "a\0b"), IAE),
            row("replace(name, old, null)", m -> m.replace("Path", "C:\\bin", null), NPE),
            row("merge, NUL in the value", m -> m.merge("NEW", "a\0b", String::concat), IAE),
            row("compute, to a value with NUL", m -> m.compute("Path", (k, v) -> v + "\0"), IAE),
            row("computeIfAbsent, bad name", m -> m.computeIfAbsent("A=B", k -> "x"), IAE),
            row("replaceAll, to null", m -> m.replaceAll((k, v) -> null), NPE),
            row("entry setValue, null", m -> m.entrySet().iterator().next().setValue(null), NPE),
            row("entry setValue, NUL", m -> m.entrySet().iterator().next().setValue("\0"), IAE),
            // Nulls asked about.
            row("get(null)", m -> m.get(null), NPE),
            row("containsKey(null)", m -> m.containsKey(null), NPE),
            row("containsValue(null)", m -> m.containsValue(null), NPE),
            row("remove(null)", m -> m.remove(null), NPE),
            row("remove(name, null)", m -> m.remove("Path", null), NPE),
            row("remove(null, value)", m -> m.remove(null, "C:\\bin"), NPE),
            row("keySet contains(null)", m -> m.keySet().contains(null), NPE),
            row("keySet remove(null)", m -> m.keySet().remove(null), NPE),
            row("values contains(null)", m -> m.values().contains(null), NPE),
            row("values remove(null)", m -> m.values().remove(null), NPE),
            row("entrySet contains(null)", m -> m.entrySet().contains(null), NPE),
            row("entrySet contains, null value",
                m -> m.entrySet().contains(new SimpleEntry<>("Path", null)), NPE),
            row("entrySet remove, null name",
                m -> m.entrySet().remove(new SimpleEntry<>(null, "C:\\bin")), NPE),
            // What is not a String, asked about.
            row("get(1)", m -> raw(m).get(1), CCE),
            row("containsKey(1)", m -> raw(m).containsKey(1), CCE),
            row("containsValue(1)", m -> raw(m).containsValue(1), CCE),
            row("keySet remove(1)", m -> raw(m).keySet().remove(1), CCE),
            // Views take nothing in.
            row("keySet add", m -> m.keySet().add("NEW"), UnsupportedOperationException.class),
            row("entrySet add",
                m
                -> m.entrySet().add(new SimpleEntry<>("NEW", "1")),
                UnsupportedOperationException.class));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refused")
    void whatWindowsCannotHoldIsRefusedAtTheCallAndChangesNothing(
        String what, Consumer<Map<String, String>> change, Class<? extends Throwable> expected) {
        Map<String, String> environment = environment();
        assertThrows(expected, () -> change.accept(environment));
        assertEquals(AS_READ, entries(environment));
    }

    static Stream<Arguments> accepted() {
        return Stream.of(
            row("put, a name beginning with '='",
                m
                -> m.put("=D:", "D:\\x"),
                list("=C:=C:\\work", "=D:=D:\\x", "Path=C:\\bin", "windir=C:\\Windows")),
            row("put, an existing name in another case keeps its spelling",
                m
                -> m.put("PATH", "D:\\bin"),
                list("=C:=C:\\work", "Path=D:\\bin", "windir=C:\\Windows")),
            row("put, an empty value",
                m -> m.put("windir", ""), list("=C:=C:\\work", "Path=C:\\bin", "windir=")),
            row("putAll",
                m
                -> m.putAll(goodThen("=E:", "E:\\")),
                list("=C:=C:\\work", "=E:=E:\\", "NEW=1", "Path=C:\\bin", "windir=C:\\Windows")),
            row("remove, another case",
                m -> m.remove("WINDIR"), list("=C:=C:\\work", "Path=C:\\bin")),
            row("keySet remove, another case",
                m -> m.keySet().remove("path"), list("=C:=C:\\work", "windir=C:\\Windows")),
            row("keySet iterator remove",
                m
                -> removeFirst(m.keySet().iterator()),
                list("Path=C:\\bin", "windir=C:\\Windows")),
            row("values remove",
                m -> m.values().remove("C:\\bin"), list("=C:=C:\\work", "windir=C:\\Windows")),
            row("values iterator remove",
                m
                -> removeFirst(m.values().iterator()),
                list("Path=C:\\bin", "windir=C:\\Windows")),
            row("entrySet remove, another case",
                m
                -> m.entrySet().remove(new SimpleEntry<>("PATH", "C:\\bin")),
                list("=C:=C:\\work", "windir=C:\\Windows")),
            row("entrySet remove, another value",
                m -> m.entrySet().remove(new SimpleEntry<>("Path", "C:\\other")), AS_READ),
            row("entrySet iterator remove",
                m
                -> removeFirst(m.entrySet().iterator()),
                list("Path=C:\\bin", "windir=C:\\Windows")),
            row("entry setValue",
                m
                -> m.entrySet().iterator().next().setValue("D:\\"),
                list("=C:=D:\\", "Path=C:\\bin", "windir=C:\\Windows")),
            row("replaceAll",
                m -> m.replaceAll((k, v) -> k), list("=C:==C:", "Path=Path", "windir=windir")),
            row("merge",
                m
                -> m.merge("PATH", ";D:\\bin", String::concat),
                list("=C:=C:\\work", "Path=C:\\bin;D:\\bin", "windir=C:\\Windows")),
            row("keySet clear", m -> m.keySet().clear(), list()));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("accepted")
    void everythingElseWorksAsOnAnyMap(
        String what, Consumer<Map<String, String>> change, List<String> expected) {
        Map<String, String> environment = environment();
        change.accept(environment);
        assertEquals(expected, entries(environment));
    }

    static Stream<Arguments> questions() {
        return Stream.of(ask("containsKey, another case", m -> m.containsKey("WinDir"), true),
            ask("containsValue", m -> m.containsValue("C:\\bin"), true),
            ask("containsValue, another case", m -> m.containsValue("c:\\bin"), false),
            ask("keySet contains", m -> m.keySet().contains("=c:"), true),
            ask("values contains", m -> m.values().contains("C:\\Windows"), true),
            ask("entrySet contains, another case",
                m -> m.entrySet().contains(new SimpleEntry<>("PATH", "C:\\bin")), true),
            ask("entrySet contains, another value",
                m -> m.entrySet().contains(new SimpleEntry<>("Path", "x")), false),
            ask("equals a plain map of the same",
                m
                -> m.equals(plain("=C:", "C:\\work", "Path", "C:\\bin", "windir", "C:\\Windows")),
                true),
            ask("a plain map with a null name is not equal to it",
                m -> plainWithNullName().equals(m) || m.equals(plainWithNullName()), false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("questions")
    void questionsAreAnsweredWithoutChangingIt(
        String what, Predicate<Map<String, String>> question, boolean answer) {
        Map<String, String> environment = environment();
        assertEquals(answer, question.test(environment));
        assertEquals(AS_READ, entries(environment));
    }

    private static Arguments ask(
        String what, Predicate<Map<String, String>> question, boolean answer) {
        return Arguments.of(what, question, answer);
    }

    private static void removeFirst(Iterator<?> iterator) {
        iterator.next();
        iterator.remove();
    }

    private static List<String> list(String... entries) { return Arrays.asList(entries); }

    private static Map<String, String> plain(String... namesAndValues) {
        Map<String, String> map = new LinkedHashMap<>();
        for (int i = 0; i < namesAndValues.length; i += 2) {
            map.put(namesAndValues[i], namesAndValues[i + 1]);
        }
        return map;
    }

    private static Map<String, String> plainWithNullName() {
        Map<String, String> map = plain("=C:", "C:\\work", "Path", "C:\\bin");
        map.put(null, "C:\\Windows");
        return map;
    }
}
