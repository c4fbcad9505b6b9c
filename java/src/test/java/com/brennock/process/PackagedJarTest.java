package com.brennock.process;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.brennock.process.LoaderFixture.Load;
import com.brennock.process.LoaderFixture.RecordingLinker;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.TreeSet;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import javax.xml.parsers.DocumentBuilderFactory;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;

/**
 * The built quillstead.jar and the files beside it. The build passes the DLLs it packed as
 * {@code -Dquill.natives=<folder>/<file>,...}; each must be in the jar, stripped, small, of the
 * folder's architecture and with its hash beside it, and the jar must hold no other DLL.
 */
class PackagedJarTest {
    /** The most a DLL in the jar may weigh. */
    private static final int DLL_LIMIT = 64 * 1024;

    /** The PE machine of each folder, and an os.arch that picks it. */
    private static final Map<String, Integer> MACHINES = new HashMap<>();
    private static final Map<String, String> ARCHS = new HashMap<>();

    static {
        MACHINES.put("windows-x86", 0x14c);
        ARCHS.put("windows-x86", "x86");
        MACHINES.put("windows-x86_64", 0x8664);
        ARCHS.put("windows-x86_64", "amd64");
        MACHINES.put("windows-aarch64", 0xaa64);
        ARCHS.put("windows-aarch64", "aarch64");
    }

    @TempDir Path temp;

    /** A file the build names by a system property. */
    static Path built(String property) {
        String value = System.getProperty(property);
        assertNotNull(value, "the build passes -D" + property);
        Path file = Paths.get(value);
        assertTrue(Files.isRegularFile(file), "no " + file + " (set -D" + property + ")");
        return file;
    }

    private static List<String> packaged() {
        String value = System.getProperty("quill.natives", "");
        assertFalse(value.isEmpty(), "the build passes -Dquill.natives");
        return Arrays.asList(value.split(","));
    }

    private static String version() {
        String version = System.getProperty("quill.version");
        assertNotNull(version, "the build passes -Dquill.version");
        return version;
    }

    @Test
    void everyPackedDllIsInsideWithItsHashStrippedAndSmall() throws IOException {
        try (JarFile jar = new JarFile(built("quill.jar").toFile())) {
            for (String native_ : packaged()) {
                String folder = native_.substring(0, native_.indexOf('/'));
                String fileName = native_.substring(native_.indexOf('/') + 1);
                String resource = PackagedLibrary.resourceName(folder, fileName);
                byte[] dll = read(jar, resource);
                byte[] hashFile = read(jar, resource + PackagedLibrary.HASH_SUFFIX);
                assertEquals(PackagedLibrary.sha256Hex(dll, dll.length) + "  " + fileName + "\n",
                    new String(hashFile, StandardCharsets.US_ASCII), resource);
                assertTrue(dll.length <= DLL_LIMIT, resource + " is " + dll.length + " bytes");
                assertTrue(NativeLibrary.folders().contains(folder), folder + " is in the table");
                assertEquals(MACHINES.get(folder), coffHeader(dll).getShort(0) & 0xffff,
                    resource + " is built for " + folder);
                assertEquals(0, coffHeader(dll).getInt(12), resource + " has symbols");
                // No build time in the header, so that the same sources pack the same bytes.
                assertEquals(0, coffHeader(dll).getInt(4), resource + " carries a time stamp");
                for (String section : sectionNames(dll)) {
                    assertFalse(section.startsWith(".debug"), resource + " has " + section);
                }
            }
        }
    }

    @Test
    void theJarHoldsNoDllTheBuildDidNotList() throws IOException {
        TreeSet<String> expected = new TreeSet<>();
        for (String native_ : packaged()) {
            expected.add(PackagedLibrary.RESOURCE_ROOT + native_);
            expected.add(PackagedLibrary.RESOURCE_ROOT + native_ + PackagedLibrary.HASH_SUFFIX);
        }
        expected.add(PackagedLibrary.PROPERTIES);
        TreeSet<String> found = new TreeSet<>();
        try (JarFile jar = new JarFile(built("quill.jar").toFile())) {
            for (JarEntry entry : Collections.list(jar.entries())) {
                String name = entry.getName();
                boolean native_ = name.startsWith(PackagedLibrary.RESOURCE_ROOT);
                if ((native_ && !entry.isDirectory()) || name.toLowerCase().endsWith(".dll")) {
                    found.add(name);
                }
            }
        }
        assertEquals(expected, found);
    }

    @Test
    void theLoaderExtractsEachPackedDllFromTheRealJar() throws IOException {
        ClassLoader resources = LoaderFixture.jar(built("quill.jar"));
        try (JarFile jar = new JarFile(built("quill.jar").toFile())) {
            for (String native_ : packaged()) {
                extractFromTheRealJar(jar, resources, native_);
            }
        }
    }

    private void extractFromTheRealJar(JarFile jar, ClassLoader resources, String native_)
        throws IOException {
        String folder = native_.substring(0, native_.indexOf('/'));
        String fileName = native_.substring(native_.indexOf('/') + 1);
        String name = fileName.substring(0, fileName.length() - ".dll".length());
        Path base = temp.resolve(folder);
        NativeLibrary.Settings settings = LoaderFixture.windows(ARCHS.get(folder), base, resources);
        RecordingLinker linker = new RecordingLinker();
        NativeLibrary.load(name, settings, linker);
        assertEquals(1, linker.loads.size(), native_);
        Load load = linker.loads.get(0);
        String hash = PackagedLibrary.sha256Hex(load.bytes, load.bytes.length);
        assertEquals(LoaderFixture.appDataRoot(base)
                         .resolve(version() + "-" + hash.substring(0, 16))
                         .resolve(fileName)
                         .toString(),
            load.path);
        assertArrayEquals(read(jar, PackagedLibrary.RESOURCE_ROOT + native_), load.bytes);
    }

    @Test
    void theManifestNamesTheModuleAndTheVersionAndSoDoesTheVersionResource() throws IOException {
        try (JarFile jar = new JarFile(built("quill.jar").toFile())) {
            Attributes main = jar.getManifest().getMainAttributes();
            assertEquals("com.brennock.process", main.getValue("Automatic-Module-Name"));
            assertEquals(version(), main.getValue(Attributes.Name.IMPLEMENTATION_VERSION));
            Properties properties = new Properties();
            properties.load(new ByteArrayInputStream(read(jar, PackagedLibrary.PROPERTIES)));
            assertEquals(version(), properties.getProperty("version"));
        }
    }

    @Test
    void thePomNamesTheArtifactWithoutDependenciesAndTheJarCarriesIt() throws Exception {
        byte[] pom = Files.readAllBytes(built("quill.pom"));
        Document document = DocumentBuilderFactory.newInstance().newDocumentBuilder().parse(
            new ByteArrayInputStream(pom));
        Element project = document.getDocumentElement();
        assertEquals("project", project.getTagName());
        assertEquals("com.brennock", child(project, "groupId"));
        assertEquals("quillstead", child(project, "artifactId"));
        assertEquals(version(), child(project, "version"));
        assertEquals("jar", child(project, "packaging"));
        assertEquals(0, project.getElementsByTagName("dependencies").getLength());
        try (JarFile jar = new JarFile(built("quill.jar").toFile())) {
            assertArrayEquals(pom, read(jar, "META-INF/maven/com.brennock/quillstead/pom.xml"));
        }
    }

    @Test
    void theSourcesAndJavadocJarsCoverEveryPublicClass() throws IOException {
        List<String> topLevel = new ArrayList<>();
        try (JarFile jar = new JarFile(built("quill.jar").toFile())) {
            for (JarEntry entry : Collections.list(jar.entries())) {
                String name = entry.getName();
                if (name.endsWith(".class") && !name.contains("$")) {
                    topLevel.add(name.substring(0, name.length() - ".class".length()));
                }
            }
        }
        assertFalse(topLevel.isEmpty());
        try (JarFile sources = new JarFile(built("quill.sources.jar").toFile());
             JarFile javadoc = new JarFile(built("quill.javadoc.jar").toFile())) {
            for (String type : topLevel) {
                assertNotNull(sources.getEntry(type + ".java"), type + ".java");
            }
            assertNotNull(javadoc.getEntry("index.html"));
            for (String type : Arrays.asList("WindowsProcessImpl", "WindowsProcessEnvironment",
                     "CommandLine", "EnvironmentBlock")) {
                assertNotNull(javadoc.getEntry("com/brennock/process/" + type + ".html"), type);
            }
            assertEquals(null, javadoc.getEntry("com/brennock/process/NativeLibrary.html"),
                "package-private classes stay out of the Javadoc");
        }
    }

    /**
     * The COFF file header of a PE image: machine at 0, time stamp at 4, symbol table at 8, symbol
     * count at 12.
     */
    private static ByteBuffer coffHeader(byte[] image) {
        ByteBuffer buffer = ByteBuffer.wrap(image).order(ByteOrder.LITTLE_ENDIAN);
        assertEquals('M' | 'Z' << 8, buffer.getShort(0), "MZ");
        int pe = buffer.getInt(0x3c);
        assertEquals(0x00004550, buffer.getInt(pe), "PE signature");
        buffer.position(pe + 4);
        return buffer.slice().order(ByteOrder.LITTLE_ENDIAN);
    }

    /**
     * The names of a PE image's sections. A name longer than eight characters is stored as
     * {@code /<offset>} into the string table that follows the symbol table.
     */
    private static List<String> sectionNames(byte[] image) {
        ByteBuffer coff = coffHeader(image);
        int sections = coff.getShort(2) & 0xffff;
        int strings = coff.getInt(8) + coff.getInt(12) * 18;
        int table = 20 + (coff.getShort(16) & 0xffff);
        List<String> names = new ArrayList<>();
        for (int i = 0; i < sections; i++) {
            byte[] raw = new byte[8];
            coff.position(table + 40 * i);
            coff.get(raw);
            String name = new String(raw, StandardCharsets.US_ASCII).replace("\0", "");
            if (name.startsWith("/")) {
                int at = strings + Integer.parseInt(name.substring(1));
                int end = at;
                while (image[end] != 0) {
                    end++;
                }
                name = new String(image, at, end - at, StandardCharsets.US_ASCII);
            }
            names.add(name);
        }
        return names;
    }

    private static String child(Element parent, String tag) {
        for (Node node = parent.getFirstChild(); node != null; node = node.getNextSibling()) {
            if (node instanceof Element && ((Element) node).getTagName().equals(tag)) {
                return node.getTextContent().trim();
            }
        }
        return null;
    }

    private static byte[] read(JarFile jar, String name) throws IOException {
        JarEntry entry = jar.getJarEntry(name);
        assertNotNull(entry, name + " is in the jar");
        try (InputStream in = jar.getInputStream(entry)) {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buffer = new byte[16384];
            for (int n; (n = in.read(buffer)) != -1;) {
                out.write(buffer, 0, n);
            }
            return out.toByteArray();
        }
    }
}
