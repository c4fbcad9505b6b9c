package com.brennock.process;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.brennock.process.LoaderFixture.Load;
import com.brennock.process.LoaderFixture.RecordingLinker;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;
import java.util.Collections;
import java.util.TreeSet;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Extraction into the cache: where the DLL goes, when a file there is reused or replaced, and
 * when the temporary folder takes over. The build machine runs the tests as root, whom permission
 * bits do not stop, so an unwritable place is made by putting a file where a folder must go.
 */
class LibraryCacheTest {
    private static final String DLL = "Quillstead.dll";
    private static final byte[] BYTES = LoaderFixture.dllBytes(3);

    @TempDir Path base;
    private NativeLibrary.Settings settings;
    private RecordingLinker linker;
    private Path appDataFile;
    private Path temporaryFile;

    @BeforeEach
    void packOneDll() {
        LoaderFixture.packDll(base, "windows-x86", DLL, BYTES);
        settings = LoaderFixture.windows("x86", base, LoaderFixture.resources(base));
        linker = new RecordingLinker();
        appDataFile = LoaderFixture.cacheFile(LoaderFixture.appDataRoot(base), DLL, BYTES);
        temporaryFile = LoaderFixture.cacheFile(LoaderFixture.temporaryRoot(base), DLL, BYTES);
    }

    @Test
    void anEmptyCacheGetsTheDllUnderLocalAppDataAndItIsLoadedFromThere() {
        load();
        assertLoadedFrom(appDataFile);
        assertFalse(Files.exists(LoaderFixture.temporaryRoot(base)), "temporary folder unused");
    }

    @Test
    void aGoodFileIsReusedAsItIs() throws IOException {
        Files.createDirectories(appDataFile.getParent());
        Files.write(appDataFile, BYTES);
        FileTime old = FileTime.from(1, TimeUnit.DAYS);
        Files.setLastModifiedTime(appDataFile, old);
        Object identity = fileKey(appDataFile);
        load();
        assertLoadedFrom(appDataFile);
        assertEquals(identity, fileKey(appDataFile), "the same file, not a new one");
        assertEquals(old, Files.getLastModifiedTime(appDataFile), "not rewritten");
    }

    static Stream<Arguments> badFiles() {
        byte[] altered = BYTES.clone();
        altered[altered.length / 2] ^= 1;
        byte[] longer = Arrays.copyOf(BYTES, BYTES.length + 1);
        return Stream.of(Arguments.of("truncated", Arrays.copyOf(BYTES, BYTES.length / 2)),
            Arguments.of("altered", altered), Arguments.of("empty", new byte[0]),
            Arguments.of("longer", longer),
            // A link is replaced even when it points at good bytes: what was hashed would not
            // be the file that is loaded.
            Arguments.of("link to a good copy", BYTES),
            Arguments.of("link to a bad copy", altered));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badFiles")
    void aFileThatIsNotTheJarsIsReplaced(String kind, byte[] content) throws IOException {
        Files.createDirectories(appDataFile.getParent());
        Path elsewhere = base.resolve("elsewhere.dll");
        if (kind.startsWith("link")) {
            Files.write(elsewhere, content);
            Files.createSymbolicLink(appDataFile, elsewhere);
        } else {
            Files.write(appDataFile, content);
        }
        load();
        assertLoadedFrom(appDataFile);
        assertTrue(Files.isRegularFile(appDataFile, LinkOption.NOFOLLOW_LINKS), "a real file");
        if (kind.startsWith("link")) {
            assertArrayEquals(content, Files.readAllBytes(elsewhere), "nothing written outside");
        }
    }

    static Stream<Arguments> blockedAppData() {
        return Stream.of(Arguments.of("%LOCALAPPDATA% is a file"),
            Arguments.of("%LOCALAPPDATA%\\Quillstead is a file"),
            Arguments.of("the version folder is a file"),
            Arguments.of("the DLL's name is taken by a folder"),
            Arguments.of("%LOCALAPPDATA% does not exist"), Arguments.of("%LOCALAPPDATA% not set"),
            Arguments.of("%LOCALAPPDATA% is no valid path"));
    }

    @ParameterizedTest
    @MethodSource("blockedAppData")
    void aCacheFolderThatTakesNoFileFallsBackToTheTemporaryFolder(String kind) throws IOException {
        Path appData = base.resolve("appdata");
        Path blocker;
        switch (kind) {
            case "%LOCALAPPDATA% is a file":
                Files.delete(appData);
                blocker = appData;
                break;
            case "%LOCALAPPDATA%\\Quillstead is a file":
                blocker = LoaderFixture.appDataRoot(base);
                break;
            case "the version folder is a file":
                blocker = appDataFile.getParent();
                break;
            case "the DLL's name is taken by a folder":
                blocker = null;
                Files.createDirectories(appDataFile);
                break;
            case "%LOCALAPPDATA% does not exist":
                blocker = null;
                Files.delete(appData);
                break;
            case "%LOCALAPPDATA% is no valid path":
                blocker = null;
                settings.localAppData = appData + "\0";
                break;
            default:
                blocker = null;
                settings.localAppData = null;
        }
        if (blocker != null) {
            Files.createDirectories(blocker.getParent());
            Files.write(blocker, new byte[] {1});
        }
        load();
        assertLoadedFrom(temporaryFile);
        if (kind.equals("%LOCALAPPDATA% does not exist")) {
            assertFalse(Files.exists(appData), "%LOCALAPPDATA% is not the loader's to make");
        }
        if (blocker != null) {
            assertArrayEquals(new byte[] {1}, Files.readAllBytes(blocker), "left alone");
        }
    }

    @Test
    void whenNeitherFolderTakesTheDllTheErrorNamesBothAndTheProperty() throws IOException {
        Files.delete(base.resolve("appdata"));
        Files.write(base.resolve("appdata"), new byte[] {1});
        Files.createDirectories(LoaderFixture.temporaryRoot(base).getParent());
        Files.write(LoaderFixture.temporaryRoot(base), new byte[] {1});
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class, this::load);
        String message = error.getMessage();
        assertTrue(message.startsWith("could not extract "
                       + "com/brennock/process/native/windows-x86/Quillstead.dll into a cache "
                       + "folder: " + appDataFile.getParent() + " ("),
            message);
        assertTrue(message.contains("; " + temporaryFile.getParent() + " (java.io.IOException: "
                       + LoaderFixture.temporaryRoot(base) + " is not a directory"),
            message);
        assertTrue(message.endsWith(". Set the system property quillstead.library.path to a "
                       + "folder that holds Quillstead.dll to load it from there instead"),
            message);
        assertEquals(0, linker.loads.size());
    }

    @Test
    void theTemporaryFolderIsMadeForTheUserAlone() throws IOException {
        settings.localAppData = null;
        load();
        assertLoadedFrom(temporaryFile);
        assertEquals("rwx------",
            PosixFilePermissions.toString(
                Files.getPosixFilePermissions(LoaderFixture.temporaryRoot(base))));
    }

    @Test
    void anOpenTemporaryFolderOfTheUsersIsClosedToOthersFirst() throws IOException {
        settings.localAppData = null;
        Path root = Files.createDirectories(LoaderFixture.temporaryRoot(base));
        Files.setPosixFilePermissions(root, PosixFilePermissions.fromString("rwxrwxrwx"));
        load();
        assertLoadedFrom(temporaryFile);
        assertEquals(
            "rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(root)));
    }

    static Stream<Arguments> foreignFolders() {
        return Stream.of(Arguments.of("another user's", "belongs to nobody, not to "),
            Arguments.of("a link", "is not a directory (a link or a file is in the way)"));
    }

    @ParameterizedTest
    @MethodSource("foreignFolders")
    void aTemporaryFolderThatIsNotTheUsersOwnIsNotUsed(String kind, String reason)
        throws IOException {
        settings.localAppData = null;
        Path root = LoaderFixture.temporaryRoot(base);
        Path planted = Files.createDirectories(base.resolve("planted"));
        if (kind.equals("a link")) {
            Files.createSymbolicLink(root, planted);
        } else {
            Files.createDirectory(root);
            Files.setPosixFilePermissions(root, PosixFilePermissions.fromString("rwxrwxrwx"));
            Files.setOwner(root,
                root.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName(
                    "nobody"));
        }
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class, this::load);
        assertTrue(error.getMessage().contains(root + " " + reason), error.getMessage());
        assertEquals(0, linker.loads.size());
        try (Stream<Path> inside = Files.list(kind.equals("a link") ? planted : root)) {
            assertEquals(0, inside.count(), "nothing written into it");
        }
        if (kind.equals("another user's")) {
            assertEquals("rwxrwxrwx",
                PosixFilePermissions.toString(Files.getPosixFilePermissions(root)),
                "not the loader's to change");
        }
    }

    @Test
    void aHalfWrittenTemporaryFileIsNeverLoadedAndGoesOnceStale() throws IOException {
        Path folder = Files.createDirectories(appDataFile.getParent());
        Path stale = folder.resolve(DLL + ".8137245" + LibraryCache.TEMPORARY_SUFFIX);
        Path fresh = folder.resolve(DLL + ".5522801" + LibraryCache.TEMPORARY_SUFFIX);
        Path unrelated = folder.resolve("notes" + LibraryCache.TEMPORARY_SUFFIX);
        for (Path left : Arrays.asList(stale, fresh, unrelated)) {
            Files.write(left, Arrays.copyOf(BYTES, 1000));
        }
        long now = System.currentTimeMillis();
        FileTime old = FileTime.fromMillis(now - LibraryCache.STALE_MILLIS - 60_000);
        Files.setLastModifiedTime(stale, old);
        Files.setLastModifiedTime(unrelated, old);
        load();
        assertEquals(1, linker.loads.size(), "loads");
        assertEquals(appDataFile.toString(), linker.loads.get(0).path);
        assertArrayEquals(BYTES, linker.loads.get(0).bytes);
        assertFalse(Files.exists(stale), "a stale temporary file is removed");
        assertTrue(Files.exists(fresh), "a young one may still be written by a live VM");
        assertTrue(Files.exists(unrelated), "only the loader's own temporary files are touched");
    }

    @Test
    void theJdkOffersTheOpenThatPinsTheFileOnWindows() {
        // The extended options are looked up by name; a wrong name would silently leave the
        // Windows check-to-load window open.
        assertNotNull(LibraryCache.PINNED_OPEN);
        TreeSet<String> names = new TreeSet<>();
        for (OpenOption option : LibraryCache.PINNED_OPEN) {
            names.add(option.toString());
        }
        assertEquals(new TreeSet<>(Arrays.asList(
                         "READ", "NOFOLLOW_LINKS", "NOSHARE_WRITE", "NOSHARE_DELETE")),
            names);
    }

    static Stream<Arguments> userNames() {
        return Stream.of(Arguments.of("alice", "alice"),
            Arguments.of("Dom\u00e4n\\bob", "Dom_n_bob"), Arguments.of("../x", ".._x"),
            Arguments.of("a b.c-d_e", "a_b.c-d_e"), Arguments.of("", "_"));
    }

    @ParameterizedTest
    @MethodSource("userNames")
    void aUserNameBecomesAPlainFolderNamePart(String userName, String part) {
        assertEquals(part, LibraryCache.fileNamePart(userName));
    }

    private void load() { NativeLibrary.load("Quillstead", settings, linker); }

    /** Exactly one load, from that file, with the jar's bytes; nothing left over. */
    private void assertLoadedFrom(Path file) {
        assertEquals(1, linker.loads.size(), "loads");
        Load load = linker.loads.get(0);
        assertEquals(file.toAbsolutePath().toString(), load.path);
        assertArrayEquals(BYTES, load.bytes);
        assertEquals(Collections.emptyList(), LoaderFixture.temporaries(base));
    }

    private static Object fileKey(Path file) throws IOException {
        return Files.readAttributes(file, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS)
            .fileKey();
    }
}
