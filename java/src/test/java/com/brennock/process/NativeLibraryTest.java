package com.brennock.process;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.brennock.process.LoaderFixture.Load;
import com.brennock.process.LoaderFixture.RecordingLinker;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Collections;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The loader's order of steps, its architecture table and its error texts. */
class NativeLibraryTest {
    private static final String DLL = "Quillstead.dll";
    private static final byte[] X86 = LoaderFixture.dllBytes(1);
    private static final byte[] X64 = LoaderFixture.dllBytes(2);
    private static final byte[] ARM64 = LoaderFixture.dllBytes(4);

    @TempDir Path base;

    /** A jar with every architecture's DLL, each with its own bytes. */
    private ClassLoader everyArchitecture() {
        LoaderFixture.packDll(base, "windows-x86", DLL, X86);
        LoaderFixture.packDll(base, "windows-x86_64", DLL, X64);
        LoaderFixture.packDll(base, "windows-aarch64", DLL, ARM64);
        return LoaderFixture.resources(base);
    }

    private static byte[] bytesOf(String folder) {
        switch (folder) {
            case "windows-x86":
                return X86;
            case "windows-x86_64":
                return X64;
            default:
                return ARM64;
        }
    }

    static Stream<Arguments> architectures() {
        return Stream.of(Arguments.of("Windows 10", "x86", "windows-x86"),
            Arguments.of("Windows 11", "i386", "windows-x86"),
            Arguments.of("Windows Server 2019", "i686", "windows-x86"),
            Arguments.of("Windows 10", "amd64", "windows-x86_64"),
            Arguments.of("Windows 7", "x86_64", "windows-x86_64"),
            Arguments.of("Windows 10", "AMD64", "windows-x86_64"),
            Arguments.of("Windows 11", "aarch64", "windows-aarch64"),
            Arguments.of("Windows 11", "arm64", "windows-aarch64"),
            Arguments.of("Windows Server 2022", "ARM64", "windows-aarch64"),
            // Not in the table: no DLL for these, whatever the jar holds. 32-bit ARM is not
            // ARM64.
            Arguments.of("Windows 10", "arm", null), Arguments.of("Windows 10", "ia64", null),
            Arguments.of("Windows 10", "", null),
            // Not Windows: the DLLs are of no use, even on a matching processor.
            Arguments.of("Linux", "amd64", null), Arguments.of("Mac OS X", "x86_64", null),
            Arguments.of("windows 10", "x86", null), Arguments.of("", "x86", null));
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void theTableMapsEachArchitectureToItsFolder(String osName, String osArch, String folder) {
        assertEquals(folder, NativeLibrary.folderFor(osName, osArch));
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void windowsOnAKnownArchitectureLoadsTheExtractedDllOfThatFolder(
        String osName, String osArch, String folder) {
        NativeLibrary.Settings settings = LoaderFixture.windows(osArch, base, everyArchitecture());
        settings.osName = osName;
        RecordingLinker linker = new RecordingLinker();
        if (folder == null) {
            assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.load("Quillstead", settings, linker));
            assertEquals(Collections.singletonList("Quillstead"), linker.byName);
            assertEquals(0, linker.loads.size());
            assertFalse(Files.exists(LoaderFixture.appDataRoot(base)), "nothing extracted");
            return;
        }
        NativeLibrary.load("Quillstead", settings, linker);
        byte[] expected = bytesOf(folder);
        Load load = onlyLoad(linker);
        assertEquals(
            LoaderFixture.cacheFile(LoaderFixture.appDataRoot(base), DLL, expected).toString(),
            load.path);
        assertArrayEquals(expected, load.bytes);
        assertEquals(0, linker.byName.size());
    }

    @Test
    void eachLibraryOfAFolderIsExtractedAndLoadedByItsOwnName() {
        byte[] companion = LoaderFixture.dllBytes(3);
        ClassLoader resources = everyArchitecture();
        LoaderFixture.packDll(base, "windows-x86_64", "QuillsteadIO.dll", companion);
        NativeLibrary.Settings settings = LoaderFixture.windows("amd64", base, resources);

        RecordingLinker linker = new RecordingLinker();
        NativeLibrary.load(NativeLibrary.IO_NAME, settings, linker);
        NativeLibrary.load(NativeLibrary.NAME, settings, linker);

        assertEquals(2, linker.loads.size());
        Path root = LoaderFixture.appDataRoot(base);
        assertEquals(
            LoaderFixture.cacheFile(root, "QuillsteadIO.dll", companion).toString(),
            linker.loads.get(0).path);
        assertArrayEquals(companion, linker.loads.get(0).bytes);
        assertEquals(LoaderFixture.cacheFile(root, DLL, X64).toString(), linker.loads.get(1).path);
        assertArrayEquals(X64, linker.loads.get(1).bytes);
    }

    static Stream<Arguments> unservedVms() {
        return Stream.of(Arguments.of("Windows 10", "arm"), Arguments.of("Linux", "amd64"),
            Arguments.of("Mac OS X", "aarch64"));
    }

    @ParameterizedTest
    @MethodSource("unservedVms")
    void withoutADllForTheVmTheErrorSaysWhatWasSeenWhatTheJarHasAndWhatToSet(
        String osName, String osArch) {
        NativeLibrary.Settings settings = LoaderFixture.windows(osArch, base, everyArchitecture());
        settings.osName = osName;
        RecordingLinker linker = new RecordingLinker();
        UnsatisfiedLinkError error = assertThrows(
            UnsatisfiedLinkError.class, () -> NativeLibrary.load("Quillstead", settings, linker));
        assertEquals("cannot load Quillstead.dll: this VM reports os.name \"" + osName
                + "\" and os.arch \"" + osArch + "\"; the jar has "
                + "com/brennock/process/native/windows-x86/Quillstead.dll (for Windows with "
                + "os.arch x86, i386, i686), "
                + "com/brennock/process/native/windows-x86_64/Quillstead.dll (for Windows with "
                + "os.arch amd64, x86_64), "
                + "com/brennock/process/native/windows-aarch64/Quillstead.dll (for Windows with "
                + "os.arch aarch64, arm64); and System.loadLibrary found none either ("
                + RecordingLinker.NOT_ON_PATH + "). To load Quillstead.dll from a folder of your "
                + "choice, start Java with -Dquillstead.library.path=<that folder>",
            error.getMessage());
        assertEquals(RecordingLinker.NOT_ON_PATH, error.getCause().getMessage());
        assertEquals(0, linker.loads.size());
    }

    @Test
    void aJarWithoutTheVmsDllFallsBackToTheLibraryPathAndSaysSoWhenThatFailsToo() {
        LoaderFixture.packDll(base, "windows-x86", DLL, X86);
        NativeLibrary.Settings settings =
            LoaderFixture.windows("amd64", base, LoaderFixture.resources(base));
        RecordingLinker failing = new RecordingLinker();
        UnsatisfiedLinkError error = assertThrows(
            UnsatisfiedLinkError.class, () -> NativeLibrary.load("Quillstead", settings, failing));
        assertTrue(error.getMessage().contains("the jar has "
                       + "com/brennock/process/native/windows-x86/Quillstead.dll (for Windows "
                       + "with os.arch x86, i386, i686); and"),
            error.getMessage());

        RecordingLinker installed = new RecordingLinker(true);
        NativeLibrary.load("Quillstead", settings, installed);
        assertEquals(Collections.singletonList("Quillstead"), installed.byName);
        assertEquals(0, installed.loads.size());
        assertFalse(Files.exists(LoaderFixture.appDataRoot(base)), "nothing extracted");
    }

    @Test
    void aJarWithNoDllAtAllSaysSo() {
        NativeLibrary.Settings settings =
            LoaderFixture.windows("x86", base, LoaderFixture.resources(base));
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
            () -> NativeLibrary.load("Quillstead", settings, new RecordingLinker()));
        assertTrue(
            error.getMessage().contains("the jar has no Quillstead.dll; and"), error.getMessage());
    }

    @Test
    void thePropertyWinsOverTheJarAndTheLibraryPath() throws IOException {
        Path folder = Files.createDirectories(base.resolve("installed"));
        byte[] own = LoaderFixture.dllBytes(9);
        Files.write(folder.resolve(DLL), own);
        NativeLibrary.Settings settings = LoaderFixture.windows("x86", base, everyArchitecture());
        settings.libraryPath = folder.toString();
        RecordingLinker linker = new RecordingLinker(true);
        NativeLibrary.load("Quillstead", settings, linker);
        Load load = onlyLoad(linker);
        assertEquals(folder.resolve(DLL).toAbsolutePath().toString(), load.path);
        assertArrayEquals(own, load.bytes);
        assertEquals(0, linker.byName.size());
        assertFalse(Files.exists(LoaderFixture.appDataRoot(base)), "nothing extracted");
    }

    static Stream<Arguments> unusableProperties() {
        return Stream.of(Arguments.of("missing",
                             "no %s: the system property "
                                 + "quillstead.library.path is %s, which must be the folder that "
                                 + "holds Quillstead.dll"),
            // A folder named like the DLL is no DLL.
            Arguments.of("folder",
                "no %s: the system property quillstead.library.path is %s, "
                    + "which must be the folder that holds Quillstead.dll"),
            Arguments.of("empty",
                "the system property quillstead.library.path is set but "
                    + "empty: it must name the folder that holds Quillstead.dll"));
    }

    @ParameterizedTest
    @MethodSource("unusableProperties")
    void aPropertyThatNamesNoDllFailsWithoutFallingThrough(String kind, String message)
        throws IOException {
        Path folder = Files.createDirectories(base.resolve("installed"));
        if (kind.equals("folder")) {
            Files.createDirectory(folder.resolve(DLL));
        }
        NativeLibrary.Settings settings = LoaderFixture.windows("x86", base, everyArchitecture());
        settings.libraryPath = kind.equals("empty") ? "" : folder.toString();
        RecordingLinker linker = new RecordingLinker(true);
        UnsatisfiedLinkError error = assertThrows(
            UnsatisfiedLinkError.class, () -> NativeLibrary.load("Quillstead", settings, linker));
        assertEquals(
            String.format(message, new File(folder.toFile(), DLL).getAbsolutePath(), folder),
            error.getMessage());
        assertEquals(0, linker.loads.size());
        assertEquals(0, linker.byName.size());
        assertFalse(Files.exists(LoaderFixture.appDataRoot(base)), "nothing extracted");
    }

    static Stream<Arguments> damagedJars() {
        String resource = "com/brennock/process/native/windows-x86/Quillstead.dll";
        String hash = PackagedLibrary.sha256Hex(X86, X86.length);
        return Stream.of(Arguments.of(resource + ".sha256", null, resource + ".sha256 is missing"),
            Arguments.of(resource + ".sha256", "not a hash  Quillstead.dll\n",
                resource + ".sha256 does not start with a SHA-256"),
            Arguments.of(resource + ".sha256", hash.toUpperCase() + "  Quillstead.dll\n",
                resource + ".sha256 does not start with a SHA-256"),
            Arguments.of(resource, "MZ another DLL",
                resource + " has SHA-256 "
                    + PackagedLibrary.sha256Hex(
                        "MZ another DLL".getBytes(StandardCharsets.US_ASCII), 14)
                    + ", but " + resource + ".sha256 records " + hash),
            Arguments.of(
                PackagedLibrary.PROPERTIES, null, PackagedLibrary.PROPERTIES + " is missing"),
            Arguments.of(PackagedLibrary.PROPERTIES, "version=../up\n",
                PackagedLibrary.PROPERTIES + " has no usable version: ../up"),
            Arguments.of(PackagedLibrary.PROPERTIES, "name=x\n",
                PackagedLibrary.PROPERTIES + " has no usable version: null"));
    }

    @ParameterizedTest
    @MethodSource("damagedJars")
    void aDamagedJarIsReportedAndNothingIsLoaded(String resource, String content, String reason)
        throws IOException {
        LoaderFixture.packDll(base, "windows-x86", DLL, X86);
        Path file = LoaderFixture.resourceRoot(base).resolve(resource);
        if (content == null) {
            Files.delete(file);
        } else {
            Files.write(file, content.getBytes(StandardCharsets.US_ASCII));
        }
        NativeLibrary.Settings settings =
            LoaderFixture.windows("x86", base, LoaderFixture.resources(base));
        RecordingLinker linker = new RecordingLinker(true);
        UnsatisfiedLinkError error = assertThrows(
            UnsatisfiedLinkError.class, () -> NativeLibrary.load("Quillstead", settings, linker));
        assertEquals(
            "the jar's Quillstead.dll for windows-x86 is damaged: " + reason, error.getMessage());
        assertEquals(Arrays.asList(), linker.loads);
        assertEquals(Arrays.asList(), linker.byName);
    }

    @Test
    void onThisBuildMachineTheRealLoaderEndsAtTheLibraryPathAndSaysWhy() {
        // The VM's own settings and the real System.loadLibrary: on a VM that is not Windows the
        // jar's DLLs do not apply, and the VM's library path has no Quillstead.
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class, NativeLibrary::load);
        String message = error.getMessage();
        assertTrue(message.startsWith("cannot load Quillstead.dll: this VM reports os.name \""
                       + System.getProperty("os.name") + "\" and os.arch \""
                       + System.getProperty("os.arch") + "\"; the jar has "
                       + PackagedLibrary.RESOURCE_ROOT),
            message);
        assertTrue(error.getCause().getMessage().contains("Quillstead"), message);
    }

    @Test
    void theTableListsItsFoldersInOrder() {
        assertEquals(Arrays.asList("windows-x86", "windows-x86_64", "windows-aarch64"),
            NativeLibrary.folders());
    }

    private static Load onlyLoad(RecordingLinker linker) {
        assertEquals(1, linker.loads.size(), "loads");
        return linker.loads.get(0);
    }
}
