package com.brennock.process;

import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * Loads the native libraries: {@code Quillstead.dll} behind {@link WindowsProcessImpl} and {@link
 * WindowsProcessEnvironment}, {@code QuillsteadIO.dll} behind {@link WindowsHandleIO}.
 *
 * <p>The classes load their library from their static initialisers, so whichever is used first
 * loads it; {@link #load()} and {@link #loadIO()} each do the work once per class loader. For each
 * library the first of these that applies wins:
 *
 * <ol>
 *   <li>The system property {@value #PATH_PROPERTY} names a folder: the DLL is loaded from there,
 *       and a missing file is an error (an explicit setting that quietly did nothing would be
 *       reported as success).
 *   <li>The VM runs on Windows on an architecture the jar has a DLL for: the DLL is extracted into
 *       a per-user cache folder ({@link LibraryCache}) and loaded from there.
 *   <li>Otherwise {@link System#loadLibrary}, for a distribution that installs the DLL itself.
 * </ol>
 */
final class NativeLibrary {
    /** The library's name: the VM looks for {@code Quillstead.dll}. */
    static final String NAME = "Quillstead";

    /** The companion library's name, for handle I/O: {@code QuillsteadIO.dll}. */
    static final String IO_NAME = "QuillsteadIO";

    /** The system property that names a folder holding the DLL. */
    static final String PATH_PROPERTY = "quillstead.library.path";

    /**
     * {@code os.arch} values and the jar folder that serves them, first the folder, then the values
     * the VMs report for it. Another architecture is another row.
     */
    private static final String[][] ARCHITECTURES = {
        {"windows-x86", "x86", "i386", "i686"},
        {"windows-x86_64", "amd64", "x86_64"},
        {"windows-aarch64", "aarch64", "arm64"},
    };

    private static final Map<String, String> FOLDER_BY_ARCH = folderByArch();

    /** The one step that needs Windows, kept apart so that tests can see what would be loaded. */
    interface Linker {
        /** Loads the library file at an absolute path, as {@link System#load} does. */
        void load(String path);

        /** Loads a library by name from the VM's library path, as {@link System#loadLibrary}. */
        void loadLibrary(String name);
    }

    /** What the loader reads from the VM and the process environment, gathered for the tests. */
    static final class Settings {
        String osName;
        String osArch;
        /** The value of {@value #PATH_PROPERTY}, or null when it is not set. */
        String libraryPath;
        /** {@code %LOCALAPPDATA%}, or null. */
        String localAppData;
        String tmpDir;
        String userName;
        /** Where the jar's resources are read from. */
        ClassLoader resources;

        static Settings ofThisVm() {
            Settings settings = new Settings();
            settings.osName = System.getProperty("os.name", "");
            settings.osArch = System.getProperty("os.arch", "");
            settings.libraryPath = System.getProperty(PATH_PROPERTY);
            settings.localAppData = System.getenv("LOCALAPPDATA");
            settings.tmpDir = System.getProperty("java.io.tmpdir");
            settings.userName = System.getProperty("user.name", "");
            ClassLoader loader = NativeLibrary.class.getClassLoader();
            settings.resources = loader != null ? loader : ClassLoader.getSystemClassLoader();
            return settings;
        }
    }

    /**
     * The real loader. A nested class of this one: the VM ties a loaded library to the class
     * loader of the class that calls {@link System#load}, which must be the jar's.
     */
    private static final class SystemLinker implements Linker {
        @Override
        public void load(String path) {
            System.load(path);
        }

        @Override
        public void loadLibrary(String name) {
            System.loadLibrary(name);
        }
    }

    /** The names of the libraries loaded so far. */
    private static final List<String> LOADED = new ArrayList<>();

    private NativeLibrary() {}

    /** Loads {@code Quillstead.dll} once, by the three steps above. */
    static void load() {
        loadOnce(NAME);
    }

    /** Loads {@code QuillsteadIO.dll} once, by the three steps above. */
    static void loadIO() {
        loadOnce(IO_NAME);
    }

    private static synchronized void loadOnce(String name) {
        if (!LOADED.contains(name)) {
            load(name, Settings.ofThisVm(), new SystemLinker());
            LOADED.add(name);
        }
    }

    /**
     * Loads one library by the three steps. {@code name} is the library's name without {@code
     * .dll}; each DLL the jar carries is loaded by its own call.
     *
     * @throws UnsatisfiedLinkError if no step loads it, with a message that says why
     */
    static void load(String name, Settings settings, Linker linker) {
        String fileName = name + ".dll";
        if (settings.libraryPath != null) {
            linker.load(fromProperty(settings.libraryPath, fileName));
            return;
        }
        String folder = folderFor(settings.osName, settings.osArch);
        if (folder != null) {
            PackagedLibrary library;
            try {
                library = PackagedLibrary.read(settings.resources, folder, fileName);
            } catch (IOException e) {
                throw new UnsatisfiedLinkError(
                    "the jar's " + fileName + " for " + folder + " is damaged: " + e.getMessage());
            }
            if (library != null) {
                LibraryCache.load(
                    library, settings.localAppData, settings.tmpDir, settings.userName, linker);
                return;
            }
        }
        try {
            linker.loadLibrary(name);
        } catch (UnsatisfiedLinkError e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError(notFound(fileName, settings, e));
            error.initCause(e);
            throw error;
        }
    }

    /**
     * The jar folder for a VM, or null when the jar can have no DLL for it: not Windows, or an
     * architecture that is not in the table.
     */
    static String folderFor(String osName, String osArch) {
        if (osName == null || !osName.startsWith("Windows") || osArch == null) {
            return null;
        }
        return FOLDER_BY_ARCH.get(osArch.trim().toLowerCase(Locale.ROOT));
    }

    /** Every folder in the table, in its order. */
    static List<String> folders() {
        List<String> folders = new ArrayList<>();
        for (String[] row : ARCHITECTURES) {
            folders.add(row[0]);
        }
        return folders;
    }

    private static String fromProperty(String directory, String fileName) {
        if (directory.isEmpty()) {
            throw new UnsatisfiedLinkError("the system property " + PATH_PROPERTY
                + " is set but empty: it must name the folder that holds " + fileName);
        }
        File file = new File(directory, fileName).getAbsoluteFile();
        if (!file.isFile()) {
            throw new UnsatisfiedLinkError("no " + file + ": the system property " + PATH_PROPERTY
                + " is " + directory + ", which must be the folder that holds " + fileName);
        }
        return file.getPath();
    }

    private static String notFound(String fileName, Settings settings, UnsatisfiedLinkError cause) {
        List<String> packaged = new ArrayList<>();
        for (String[] row : ARCHITECTURES) {
            if (PackagedLibrary.isPackaged(settings.resources, row[0], fileName)) {
                List<String> archs = new ArrayList<>();
                for (int i = 1; i < row.length; i++) {
                    archs.add(row[i]);
                }
                packaged.add(PackagedLibrary.resourceName(row[0], fileName)
                    + " (for Windows with os.arch " + String.join(", ", archs) + ")");
            }
        }
        return "cannot load " + fileName + ": this VM reports os.name \"" + settings.osName
            + "\" and os.arch \"" + settings.osArch + "\"; the jar has "
            + (packaged.isEmpty() ? "no " + fileName : String.join(", ", packaged))
            + "; and System.loadLibrary found none either (" + cause.getMessage() + "). To load "
            + fileName + " from a folder of your choice, start Java with -D" + PATH_PROPERTY
            + "=<that folder>";
    }

    private static Map<String, String> folderByArch() {
        Map<String, String> map = new LinkedHashMap<>();
        for (String[] row : ARCHITECTURES) {
            for (int i = 1; i < row.length; i++) {
                map.put(row[i], row[0]);
            }
        }
        return map;
    }
}
