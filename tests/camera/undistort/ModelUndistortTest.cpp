// The undistorter of a whole model never writes into its inputs, trusts no name of the model
// as a path, refuses cameras that cannot make an image, and leaves no half-written file.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/undistort/ModelUndistort.h>
#include <orbitview/image/ImageFile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orbitview {
namespace {

namespace fs = std::filesystem;

// A project folder P: P/sparse (a binary model of one lens camera and two images, one in a
// subfolder) and P/images, removed afterwards.
class Project {
  public:
    // The test's name and the process id together make the folder's name, so tests running at once
    // in separate processes do not share files.
    explicit Project(const std::string& name)
        : root_(fs::temp_directory_path() /
                ("orbitview_model_undistort_" + name + "_" + std::to_string(::getpid()))) {
        // Clears what an earlier run with the same process id may have left; it has to come before
        // the folders are made, and a folder that is not there is no error.
        fs::remove_all(root_);
        fs::create_directories(images() / "sub");
        fs::create_directories(sparse());
        // The parameters stand in COLMAP's order for this model: fx, fy, cx, cy, then k1, k2, p1,
        // p2. The camera tests overwrite them by index, so the order matters there.
        ColmapCamera camera{1,
                            ColmapCameraModel::opencv,
                            16,
                            12,
                            {14.0, 13.5, 8.2, 5.9, -0.2, 0.05, 0.001, -0.002}};
        model.cameras.push_back(camera);
        // The loop's name hides the constructor's. Image 2 sits at index 1 of the model and is the
        // one in the subfolder; the name tests rename it by that index.
        for (const auto& [id, name] : {std::pair{1u, "a.png"}, std::pair{2u, "sub/b.png"}}) {
            ColmapImage image;
            image.id = id;
            image.cameraId = 1;
            image.name = name;
            model.images.push_back(image);
            Image8 pixels{16, 12, 3, std::vector<std::uint8_t>(16 * 12 * 3)};
            // The id shifts the pattern so that the two images differ: byte 0 is 11 in image 1 and
            // 22 in image 2. The remainder keeps each value below 251, so it fits a byte.
            for (std::size_t i = 0; i < pixels.pixels.size(); ++i)
                pixels.pixels[i] = static_cast<std::uint8_t>((i * 37 + id * 11) % 251);
            EXPECT_TRUE(writeImageFile(images() / name, pixels));
        }
        // Comes last because it saves the model the loop has just filled.
        write();
    }
    // Runs also when a failed ASSERT leaves a test early. Links inside the folder are removed as
    // links, without following them to their targets.
    ~Project() { fs::remove_all(root_); }

    void write() { EXPECT_TRUE(writeColmapModel(sparse(), model, ColmapForm::binary).ok()); }
    const fs::path& root() const { return root_; }
    fs::path sparse() const { return root_ / "sparse"; }
    fs::path images() const { return root_ / "images"; }
    // The model is handed to the undistorter in memory; modelDir says which folder it belongs to,
    // and the tests expect its files, such as sparse/images.bin, to be named in errors. The
    // overwrite flag keeps its default, under which a folder holding files is refused.
    ModelUndistortOptions options() const {
        ModelUndistortOptions o;
        o.threads = 2;
        o.modelDir = sparse();
        return o;
    }

    // Public so that a test can spoil one field after construction. Such a change stays in memory:
    // the files under sparse/ keep the valid model unless write() is called again.
    ColmapModel model;

  private:
    fs::path root_;
};

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every file under the folder (links not followed) by its relative name, with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    // Sorted by name, so two listings compare equal whatever order the directory is walked in.
    // Folders are entries too, which makes a newly created empty folder show up as a difference.
    std::map<std::string, std::string> files;
    // A missing folder and an empty one both give an empty map; a test that must tell them apart
    // asks fs::exists as well.
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path name = fs::relative(entry.path(), folder);
        // Asked first, because is_regular_file follows links: a link to a file would otherwise be
        // recorded as a copy of its target's bytes.
        if (entry.is_symlink())
            files[name.string()] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name.string()] = bytesOf(entry.path());
        else
            files[name.string()] = "folder";
    }
    return files;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ModelUndistortPlaces, AnOutputOverlappingAnInputIsRefusedBeforeAnythingIsWritten) {
    Project p("places");
    fs::create_directories(p.root() / "elsewhere");
    // A path whose text lies outside the images folder but which resolves to it, so comparing the
    // paths as strings would miss the overlap.
    fs::create_symlink(p.images(), p.root() / "elsewhere" / "link");
    // An earlier output whose sparse/ is a link to the model folder.
    fs::create_directories(p.root() / "earlier");
    // Here the output folder itself is apart from both inputs and only its sparse/ subfolder leads
    // into one, which is why this case sets the folder the error names.
    fs::create_symlink(p.sparse(), p.root() / "earlier" / "sparse");
    struct Case {
        const char* name;
        fs::path out;
        const char* words;
        fs::path input;
        fs::path named = {};  // the folder the error names, when not out
    };
    const Case cases[] = {
        {"the project", p.root(), "holds the images folder", p.images()},
        {"the images folder", p.images(), "is the images folder", p.images()},
        {"inside the images folder", p.images() / "out", "lies inside the images folder",
         p.images()},
        {"inside the model folder", p.sparse() / "out", "lies inside the model folder", p.sparse()},
        {"the model folder", p.sparse(), "is the model folder", p.sparse()},
        {"the images folder through a link", p.root() / "elsewhere" / "link",
         "is the images folder", p.images()},
        {"inside it through a link", p.root() / "elsewhere" / "link" / "new",
         "lies inside the images folder", p.images()},
        {"an earlier output linking to the model", p.root() / "earlier", "is the model folder",
         p.sparse(), p.root() / "earlier" / "sparse"},
    };
    // Taken once, after the links are made; the calls below are all compared with it, so a change
    // made by one case would also fail those after it.
    const auto before = filesUnder(p.root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Permission to overwrite does not lift the refusal: both settings must give the same
        // error and leave the tree as it was.
        for (const bool overwrite : {false, true}) {
            ModelUndistortOptions options = p.options();
            options.overwrite = overwrite;
            const Status s = undistortModel(p.model, p.images(), c.out, options);
            ASSERT_FALSE(s.ok());
            const std::string message = s.error().describe();
            const fs::path named = c.named.empty() ? c.out : c.named;
            // For the case inside the images folder this reads "P/images/out: the output folder
            // lies inside the images folder P/images". A path through a link is quoted as it was
            // given, not resolved.
            EXPECT_TRUE(contains(message, named.string() + ": the output folder " + c.words + " " +
                                              c.input.string()))
                << message;
            EXPECT_EQ(filesUnder(p.root()), before);
        }
    }
    // The image writer alone refuses the images folder as its output too.
    const auto undistorted = undistortedModel(p.model, 0.0);
    ASSERT_TRUE(undistorted.ok());
    ModelUndistortOptions options = p.options();
    // Without this, the a.png already in the images folder could be the cause of a refusal, and
    // the overlap would go untested.
    options.overwrite = true;
    const Status s = undistortImageFile(p.model, undistorted.value(), 0, p.images(),
                                        p.root() / "elsewhere" / "link", options);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(contains(s.error().describe(), "is the images folder")) << s.error().describe();
    EXPECT_EQ(filesUnder(p.root()), before);
}

TEST(ModelUndistortNames, ANameThatLeavesItsFolderIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        std::string name;
        const char* fault;  // nothing: accepted
    };
    // The NUL case gives its length of 7, since a string built from the bare literal would end at
    // "a". A ".." is refused even where the path stays inside the folder, as in "sub/../a2.png",
    // while a leading "./" is accepted.
    const Case cases[] = {
        {"/tmp/holiday.png", "an absolute path"},
        {"../../keep/notes.png", "a \"..\" in the name"},
        {"sub/../../x.png", "a \"..\" in the name"},
        {"sub/../a2.png", "a \"..\" in the name"},
        {std::string("a\0b.png", 7), "a NUL character"},
        {"", "an empty name"},
        {"sub/", "the name of a folder"},
        {"sub/.", "the name of a folder"},
        {"sub/deeper/c.png", nullptr},
        {"./d.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each case; the one before was removed at the end of its iteration, so
        // no renamed image or output carries over.
        Project p("names");
        p.model.images[1].name = c.name;
        if (c.fault == nullptr) {
            // An accepted name needs a source image to read, so image 2's picture is copied there,
            // before the listing is taken.
            fs::create_directories((p.images() / c.name).parent_path());
            fs::copy_file(p.images() / "sub" / "b.png", p.images() / c.name);
        }
        const auto before = filesUnder(p.root());
        const fs::path out = p.root() / "out";
        const Status s = undistortModel(p.model, p.images(), out, p.options());
        if (c.fault == nullptr) {
            ASSERT_TRUE(s.ok()) << s.error().describe();
            EXPECT_TRUE(fs::is_regular_file(out / "images" / c.name));
            continue;
        }
        ASSERT_FALSE(s.ok());
        const std::string message = s.error().describe();
        std::string quoted = c.name;
        // The error shows a NUL as a backslash and a zero, so the expected text must too. The size
        // is tested first, which keeps the empty name from being indexed.
        if (quoted.size() == 7 && quoted[1] == '\0') quoted = "a\\0b.png";
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message begins with this text.
        EXPECT_EQ(message.rfind((p.sparse() / "images.bin").string() + ": image 2 \"" + quoted +
                                    "\": " + c.fault,
                                0),
                  0u)
            << message;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(filesUnder(p.root()), before);
        // The image writer alone, reading or writing by that name, refuses it too.
        const auto undistorted = undistortedModel(p.model, 0.0);
        ASSERT_TRUE(undistorted.ok());
        // The 1 is a position in the model's images, not an id: it picks image 2, the renamed one.
        const Status one =
            undistortImageFile(p.model, undistorted.value(), 1, p.images(), out, p.options());
        ASSERT_FALSE(one.ok());
        EXPECT_TRUE(contains(one.error().describe(), c.fault)) << one.error().describe();
        EXPECT_EQ(filesUnder(p.root()), before);
    }
}

TEST(ModelUndistortNames, TwoImagesOfOneNameAreRefused) {
    Project p("same_name");
    // Differs from "a.png" as text but names the same file, so both images would be written to one
    // place. The error blames the later image.
    p.model.images[1].name = "./a.png";
    const Status s = undistortModel(p.model, p.images(), p.root() / "out", p.options());
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(contains(s.error().describe(), "image 2 \"./a.png\": another image has the same"))
        << s.error().describe();
    EXPECT_FALSE(fs::exists(p.root() / "out"));
}

TEST(ModelUndistortCameras, ACameraThatCannotMakeAnImageIsRefusedWithItsInputFile) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::size_t param;
        double value;
        const char* fault;
    };
    // By index: 0 and 1 are the focal lengths, 2 is the principal point's x and 5 the second
    // radial coefficient.
    const Case cases[] = {
        {0, 0.0, "camera 1: focal length 0 cannot make an image"},
        {1, -13.5, "camera 1: focal length -13.5 cannot make an image"},
        {0, nan, "camera 1: focal length nan cannot make an image"},
        {0, std::numeric_limits<double>::infinity(),
         "camera 1: focal length inf cannot make an image"},
        {2, nan, "camera 1: a principal point or skew that is not finite"},
        {5, nan, "camera 1: a lens coefficient that is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Project p("cameras");
        p.model.cameras[0].params[c.param] = c.value;
        const auto before = filesUnder(p.root());
        const Status s = undistortModel(p.model, p.images(), p.root() / "out", p.options());
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(
            s.error().describe().rfind((p.sparse() / "cameras.bin").string() + ": " + c.fault, 0),
            0u)
            << s.error().describe();
        EXPECT_EQ(filesUnder(p.root()), before);
    }
    // The size is a field of the camera rather than a parameter, so it does not fit the table.
    // Only the width is spoiled, hence 0x12.
    Project p("size");
    p.model.cameras[0].width = 0;
    const Status s = undistortModel(p.model, p.images(), p.root() / "out", p.options());
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(contains(s.error().describe(), "camera 1: size 0x12 cannot make an image"))
        << s.error().describe();
}

TEST(ModelUndistortOutput, AFolderThatHoldsFilesIsWrittenOnlyWhenAskedAndThenAsAFreshOne) {
    Project p("output");
    const fs::path fresh = p.root() / "fresh", again = p.root() / "again";
    ASSERT_TRUE(undistortModel(p.model, p.images(), fresh, p.options()).ok());
    const auto written = filesUnder(fresh);
    EXPECT_EQ(written.size(), 8u);  // sparse/, its three files, images/, sub/ and the two images
    // An earlier output, and a folder of the user's, without overwrite: nothing changes.
    fs::create_directories(again);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // folder is listed.
    std::ofstream(again / "notes.txt") << "mine";
    for (const fs::path& out : {fresh, again}) {
        const auto before = filesUnder(out);
        const Status s = undistortModel(p.model, p.images(), out, p.options());
        ASSERT_FALSE(s.ok());
        EXPECT_TRUE(
            contains(s.error().describe(), out.string() + ": the output folder is not empty"))
            << s.error().describe();
        EXPECT_EQ(filesUnder(out), before);
    }
    // With overwrite, the earlier output is rewritten to the same bytes, the user's file stays.
    ModelUndistortOptions options = p.options();
    options.overwrite = true;
    ASSERT_TRUE(undistortModel(p.model, p.images(), fresh, options).ok());
    // Holds only if the output does not depend on how the two threads share the work.
    EXPECT_EQ(filesUnder(fresh), written);
    ASSERT_TRUE(undistortModel(p.model, p.images(), again, options).ok());
    auto expected = written;
    expected["notes.txt"] = "mine";
    EXPECT_EQ(filesUnder(again), expected);
    // The image writer alone does not write over an image unless asked.
    const auto undistorted = undistortedModel(p.model, 0.0);
    ASSERT_TRUE(undistorted.ok());
    // Text that is no image, so the bytes show at once whether the file was left alone or
    // replaced.
    std::ofstream(fresh / "images" / "a.png", std::ios::trunc) << "older";
    // This call takes the folder of the images itself, where undistortModel takes the folder above
    // it.
    const Status s = undistortImageFile(p.model, undistorted.value(), 0, p.images(),
                                        fresh / "images", p.options());
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(contains(s.error().describe(), "a.png: the file exists")) << s.error().describe();
    EXPECT_EQ(bytesOf(fresh / "images" / "a.png"), "older");
    ASSERT_TRUE(
        undistortImageFile(p.model, undistorted.value(), 0, p.images(), fresh / "images", options)
            .ok());
    EXPECT_EQ(filesUnder(fresh), written);
}

TEST(ModelUndistortOutput, AFileThatCannotTakeItsPlaceLeavesNoTemporaryFile) {
    // A folder in the way of an image and of a model file: the rename fails, and the file
    // written under its temporary name is removed.
    for (const fs::path& blocked :
         {fs::path("images") / "a.png", fs::path("sparse") / "images.bin"}) {
        SCOPED_TRACE(blocked.string());
        Project p("in_the_way");
        const fs::path out = p.root() / "out";
        // Creates a folder, itself not empty, at the very path where the file has to go.
        fs::create_directories(out / blocked / "keep");
        ModelUndistortOptions options = p.options();
        // Needed to get as far as the rename: the output folder already holds something and would
        // otherwise be refused at the start.
        options.overwrite = true;
        const Status s = undistortModel(p.model, p.images(), out, options);
        ASSERT_FALSE(s.ok());
        EXPECT_TRUE(s.error().fileSystem);
        EXPECT_TRUE(contains(s.error().describe(), (out / blocked).string() + ": cannot write"))
            << s.error().describe();
        // Looks through the whole output, so a temporary file left by the other image or another
        // model file is found too.
        for (const auto& [name, bytes] : filesUnder(out))
            EXPECT_FALSE(contains(name, ".partial-")) << name;
    }
}

}  // namespace
}  // namespace orbitview
