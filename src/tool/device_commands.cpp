// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/device_commands.h"

#include "tool/tool_texts.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvel {
namespace {

// Carries out the buttons that act on the camera selected in the grid: configuration, firmware,
// network parameters, reboot, restore and encryption. run() maps a control's name to a coroutine
// and lets one run at a time; it stays busy until that task ends. A command typically awaits the
// selected handle, sends the camera call to a worker through libraryCall and shows the result once
// it is back. Model "qy" goes through NetSDK, the others through the Vz library. Tasks live in
// m_tasks, which close() cancels.
constexpr int kGeneratorTimeoutMs = 5000;
// Size of the path buffer handed to Net_ImportConfig, terminating zero included, so a path may
// take at most 127 bytes.
constexpr std::size_t kNetPathSize = 128;

bool isOneOf(const std::string& value, std::initializer_list<const char*> set) {
    return std::any_of(set.begin(), set.end(), [&](const char* item) { return value == item; });
}

std::string withCode(const char* text, int code) {
    return text + std::to_string(code);
}

} // namespace

// The match is exact and case-sensitive. PushCameraConfig turns down a model that is not listed
// here, apart from "qy", which it handles earlier.
bool isGeneratedModel(const std::string& model) {
    return isOneOf(model, {"r3", "c3", "c3a", "cv", "c5", "r5", "r5l", "c5h", "c5h2", "c5he", "r5e", "c5h3"});
}

DeviceCommands::DeviceCommands(ToolContext& context, CloudTransport& cloud)
    : m_ctx(context), m_cloud(cloud) {}

DeviceCommands::~DeviceCommands() = default;

// For model "c5" this names c5.cfg in the configuration folder, the file loaded when the generator
// gives no text.
std::filesystem::path DeviceCommands::templatePath(const std::string& model) const {
    return m_ctx.folders.current / tool_texts::kCfgFolder / (model + ".cfg");
}

std::filesystem::path DeviceCommands::qyConfigPath() const {
    return m_ctx.folders.current / tool_texts::kCfgFolder / tool_texts::kQyConfigFile;
}

std::filesystem::path DeviceCommands::generatedConfigPath() const {
    return m_ctx.folders.current / tool_texts::kCfgFolder / tool_texts::kGeneratedConfigFile;
}

// Every model but "rm" gets the R3 package, so callers must let only "rm" and "r3" through, as
// AutoConfigure and BitBtn1Click do.
std::filesystem::path DeviceCommands::packagePath(const std::string& model) const {
    return m_ctx.folders.current / (model == "rm" ? tool_texts::kRmPackage : tool_texts::kR3Package) /
           tool_texts::kPackageFile;
}

void DeviceCommands::btnNetCfgClick() {
    const FoundEntry* entry = m_ctx.grid.selectedEntry();
    if (!entry) {
        m_ctx.prompter.message(tool_texts::kChooseOneDevice);
        return;
    }
    const std::string model = trimmed(m_ctx.current(kColModel));
    // These rows return without a message; the dialog is not opened for them.
    if (model.empty() || model == "hx" || model == "qy") {
        return;
    }
    // An entry without a record still opens the dialog, with both words 0.
    m_ctx.openNetCfg({entry->ip, entry->record ? entry->record->word1() : 0u,
                      entry->record ? entry->record->word2() : 0u});
}

void DeviceCommands::netCfgConfirm(std::uint32_t word1, std::uint32_t word2, const std::string& ip,
                                   const std::string& gateway, const std::string& mask) {
    // Being in m_tasks, the change is cancelled by close(), but it does not set m_busy, so a
    // command may run beside it.
    m_tasks.spawn(m_ctx.scheduler, changeNetworkParam(word1, word2, ip, gateway, mask));
}

Task<void> DeviceCommands::changeNetworkParam(std::uint32_t word1, std::uint32_t word2, std::string ip,
                                              std::string gateway, std::string mask) {
    auto change = [vz = &m_ctx.vz, word1, word2, ip, gateway, mask] {
        // The call gets word2 ahead of word1, the reverse of this method's parameters. Both have
        // the same type, so a mix-up would compile unnoticed.
        return vz->VzLPRClient_UpdateNetworkParam(word2, word1, ip.c_str(), gateway.c_str(), mask.c_str());
    };
    const int result = co_await m_ctx.libraryCall(std::move(change));
    // Just 2 and -1 are told apart as failures; any other value, 0 included, is reported as done.
    if (result == 2) {
        m_ctx.prompter.message(tool_texts::kNotOneSubnet);
    } else if (result == -1) {
        m_ctx.prompter.message(tool_texts::kNetParamFailed);
    } else {
        m_ctx.prompter.message(tool_texts::kNetParamDone);
    }
}

// Asks for HTTP on and MQTT off; BitBtn4Click asks for the opposite.
Task<void> DeviceCommands::BitBtn2Click() {
    co_await configure("1", "0");
}

Task<void> DeviceCommands::BitBtn4Click() {
    co_await configure("0", "1");
}

Task<void> DeviceCommands::configure(std::string http, std::string mqtt) {
    const int handle = co_await m_ctx.SelectedDeviceHandle();
    // A NetSDK camera id may well be 0; the import goes through NetSDK either way.
    if (handle == 0 && m_ctx.grid.devmodel() != "qy") {
        m_ctx.prompter.message(tool_texts::kChooseDevice);
        co_return;
    }
    // Model, serial and address are read after the await, from the row selected at that moment,
    // and copied into the new task's parameters.
    co_await PushCameraConfig(handle, true, m_ctx.grid.devmodel(), m_ctx.current(kColSerial),
                              m_ctx.current(kColIp), http, mqtt);
}

// Without configure, the firmware package is uploaded. With it, "qy" imports its fixed file
// through NetSDK, and a generated model loads the generator's text or, failing that, its template.
// Each path that succeeds ends in RebootSelected. The strings are taken by value because the
// coroutine keeps using them after it has been suspended.
Task<void> DeviceCommands::PushCameraConfig(int handle, bool configure, std::string model, std::string serial,
                                            std::string ip, std::string http, std::string mqtt) {
    Prompter& prompter = m_ctx.prompter;
    if (!configure) {
        const int result = co_await uploadPackage(handle, model);
        if (result == 0) {
            prompter.message(tool_texts::kPackageLoaded);
            co_await RebootSelected(handle, model);
        } else {
            prompter.message(withCode(tool_texts::kUpgradeFailed, result));
        }
        co_return;
    }
    std::filesystem::path path = templatePath(model);
    if (model == "rm") {
        prompter.message(tool_texts::kRmWarning);
    }
    if (model == "qy") {
        const std::string file = qyConfigPath().string();
        std::array<char, kNetPathSize> text{};
        if (file.size() >= text.size()) {
            // Cut short, the path would name another file.
            prompter.message(tool_texts::kPathTooLong + file);
            co_return;
        }
        // The array starts out zeroed and the path is shorter than it, so the bytes after the copy
        // end the string.
        std::memcpy(text.data(), file.data(), file.size());
        // The closure owns a copy of the buffer for the worker, and is mutable because the call is
        // given a non-const pointer into it.
        auto import = [net = &m_ctx.net, handle, text]() mutable {
            return net->Net_ImportConfig(handle, text.data());
        };
        const int result = co_await m_ctx.libraryCall(std::move(import));
        if (result == 0) {
            prompter.message(tool_texts::kQyImportDone);
            co_await RebootSelected(handle, model);
        } else {
            prompter.message(withCode(tool_texts::kQyImportFailed, result));
        }
        co_return;
    }
    if (!isGeneratedModel(model)) {
        prompter.message(tool_texts::kNotSupported);
        co_return;
    }
    const std::string generated = co_await FetchGeneratedConfig(model, serial, ip, http, mqtt);
    // With an empty reply, path still names the model's template, so the load goes ahead with
    // that; a failed request has already been shown by HttpGetText.
    if (!generated.empty()) {
        path = generatedConfigPath();
        // Stops here because the file may still hold the text generated for an earlier camera,
        // which the load below would send to this one.
        if (const auto problem = saveTextLines(path, generated)) {
            prompter.error(*problem);
            co_return;
        }
    }
    auto load = [vz = &m_ctx.vz, handle, file = path.string()] {
        return vz->VzLPRClient_UpdateLoadFile(handle, file.c_str(), 1);
    };
    const int result = co_await m_ctx.libraryCall(std::move(load));
    if (result == 0) {
        prompter.message(tool_texts::kConfigLoaded);
        co_await RebootSelected(handle, model);
    } else {
        prompter.message(withCode(tool_texts::kConfigFailed, result));
    }
}

Task<std::string> DeviceCommands::FetchGeneratedConfig(std::string model, std::string serial, std::string ip,
                                                       std::string http, std::string mqtt) {
    // The values follow the field order of GeneratorQuery, http before mqtt. All are strings, so a
    // swapped pair would compile. servalue and node are taken as they stand in the window at this
    // moment.
    const GeneratorQuery query{model, serial, ip, http, mqtt, m_ctx.servalue, m_ctx.node};
    co_return co_await HttpGetText(m_cloud, m_ctx.prompter,
                                   generatorUrl(m_ctx.settings.cameraConfigServiceUrl, query),
                                   kGeneratorTimeoutMs);
}

Task<void> DeviceCommands::BitBtn6Click() {
    const int handle = co_await m_ctx.SelectedDeviceHandle();
    co_await AutoConfigure(handle);
}

// Picks the way of configuring from the model alone. It serves BitBtn6Click and, through the
// callback set up in ConfigTool, the lane registration, which brings its own handle.
Task<void> DeviceCommands::AutoConfigure(int handle) {
    if (handle == 0) {
        m_ctx.prompter.message(tool_texts::kChooseDevice);
        co_return;
    }
    // Copied before the awaits below, so that a change of the selected row cannot mix two cameras'
    // data.
    const std::string model = m_ctx.grid.devmodel();
    const std::string serial = m_ctx.current(kColSerial);
    const std::string ip = m_ctx.current(kColIp);
    if (model == "rm" || model == "r3") {
        co_await PushCameraConfig(handle, false, model, serial, ip, "", "");
    } else if (isOneOf(model, {"c3", "c5", "r5", "r5l", "c5h", "c5h2", "c5he", "r5e", "c5h3"})) {
        co_await PushCameraConfig(handle, true, model, serial, ip, "0", "1");
    } else {
        co_await PushCameraConfig(handle, true, model, serial, ip, "1", "0");
    }
}

Task<void> DeviceCommands::BitBtn1Click() {
    const int handle = co_await m_ctx.SelectedDeviceHandle();
    if (handle == 0) {
        m_ctx.prompter.message(tool_texts::kChooseDevice);
        co_return;
    }
    // This check keeps packagePath() from choosing the R3 package for some other model.
    const std::string model = m_ctx.grid.devmodel();
    if (model != "rm" && model != "r3") {
        m_ctx.prompter.message(tool_texts::kOnlyR3Rm);
        co_return;
    }
    const int result = co_await uploadPackage(handle, model);
    if (result == 0) {
        m_ctx.prompter.message(tool_texts::kFirmwareLoaded);
        co_await RebootSelected(handle, model);
    } else {
        m_ctx.prompter.message(withCode(tool_texts::kUpgradeFailed, result));
    }
}

Task<bool> DeviceCommands::confirmed() {
    const Question question{
        tool_texts::kConfirmCaption, tool_texts::kConfirmText, {tool_texts::kYes, tool_texts::kNo}};
    // The answer is an index into the choices above, so 0 is kYes. Changing their order would turn
    // a no into consent.
    co_return co_await askOperator(m_ctx.prompter, question) == 0;
}

// Gives 0 when the command must not go on: the camera is a "qy", the operator declined, or no
// device is chosen. The first and last have been shown by then, so callers just stop without a
// message of their own.
Task<int> DeviceCommands::confirmedVzHandle(const char* notForQy) {
    if (m_ctx.current(kColModel) == "qy") {
        m_ctx.prompter.message(notForQy);
        co_return 0;
    }
    if (!co_await confirmed()) {
        co_return 0;
    }
    // The row is read after the answer: it is the camera the operator sees when saying yes.
    const int handle = co_await m_ctx.SelectedDeviceHandle();
    if (handle == 0) {
        m_ctx.prompter.message(tool_texts::kChooseDevice);
    }
    co_return handle;
}

Task<void> DeviceCommands::BitBtn3Click() {
    if (const int handle = co_await confirmedVzHandle(tool_texts::kNoRebootForQy)) {
        // The model is read again after the question, so if the selection has moved to a "qy" row
        // meanwhile, RebootSelected turns it away.
        co_await RebootSelected(handle, m_ctx.current(kColModel));
    }
}

// The model may come by reference because both callers await this at once and hold the string in
// their own frames. The closure keeps the package path as a string, so the pointer given to the
// library stays valid during the call.
Task<int> DeviceCommands::uploadPackage(int handle, const std::string& model) {
    auto upload = [vz = &m_ctx.vz, handle, package = packagePath(model).string()] {
        return vz->VzLPRClient_Update(handle, package.c_str());
    };
    co_return co_await m_ctx.libraryCall(std::move(upload));
}

Task<void> DeviceCommands::RebootSelected(int handle, std::string model) {
    // A NetSDK camera id means nothing to the Vz library, and NetSDK has no reboot call here.
    if (model == "qy") {
        m_ctx.prompter.message(tool_texts::kNoRebootForQy);
        co_return;
    }
    auto reboot = [vz = &m_ctx.vz, handle] { return vz->VzLPRClient_RebootDVR(handle); };
    const int result = co_await m_ctx.libraryCall(std::move(reboot));
    // 0 is success; any other result is shown as a number behind the failure text.
    m_ctx.prompter.message(result == 0 ? std::string(tool_texts::kRebooted)
                                       : withCode(tool_texts::kFailedCode, result));
}

Task<void> DeviceCommands::BitBtn5Click() {
    const int handle = co_await confirmedVzHandle(tool_texts::kNoRestoreForQy);
    if (handle == 0) {
        co_return;
    }
    auto restore = [vz = &m_ctx.vz, handle] { return vz->VzLPRClient_RestoreConfig(handle); };
    const int result = co_await m_ctx.libraryCall(std::move(restore));
    // Unlike a configuration load, a successful restore is not followed by a reboot from here.
    m_ctx.prompter.message(result == 0 ? std::string(tool_texts::kRestored)
                                       : withCode(tool_texts::kFailedCode, result));
}

Task<int> DeviceCommands::encrypt(int handle, bool net, bool report) {
    // Both calls in one trip to the worker: the key change and the switch belong together.
    auto calls = [vz = &m_ctx.vz, netSdk = &m_ctx.net, settings = &m_ctx.settings, handle, net] {
        // The settings are read on the worker through a pointer into the context, which must
        // therefore outlive the call; the destructor of ConfigTool waits for that.
        const std::string& key = settings->deviceEncryptionKey;
        if (net) {
            const int changed =
                netSdk->Net_ModifyEncPwd(handle, settings->netDefaultEncryptPassword.c_str(), key.c_str());
            // The switch is tried whatever the key change returned. The pair carries both results:
            // the first is for the messages, the second decides whether encryption counts as done.
            return std::make_pair(changed, netSdk->Net_EnableEnc(handle, 1, key.c_str()));
        }
        const int changed =
            vz->VzLPRClient_ChangeEncryptKey(handle, settings->vzDefaultEncryptKey.c_str(), key.c_str());
        return std::make_pair(changed, vz->VzLPRClient_SetEncrypt(handle, key.c_str(), 1));
    };
    const auto results = co_await m_ctx.libraryCall(std::move(calls));
    const int changed = results.first;
    // With report set, a NetSDK key change is mentioned when it worked, a Vz one in either case.
    // Panel4Click passes false, so a whole grid does not produce a message per camera.
    if (report && net && changed == 0) {
        m_ctx.prompter.message(tool_texts::kKeyChanged);
    } else if (report && !net) {
        m_ctx.prompter.message(changed == 0 ? std::string(tool_texts::kKeyChanged)
                                            : withCode(tool_texts::kKeyChangeFailed, changed));
    }
    co_return results.second;
}

Task<void> DeviceCommands::Panel3Click() {
    const int handle = co_await m_ctx.SelectedDeviceHandle();
    if (handle == 0) {
        m_ctx.prompter.message(tool_texts::kChooseDevice);
        co_return;
    }
    // The operator can see two messages for one click: the key change from encrypt(), then the
    // result of the switch below.
    const int result = co_await encrypt(handle, m_ctx.current(kColModel) == "qy", true);
    m_ctx.prompter.message(result == 0 ? std::string(tool_texts::kEncrypted)
                                       : withCode(tool_texts::kEncryptFailed, result));
}

// Encrypts the cameras in the grid one after another, skipping rows without an address, and shows
// how many succeeded.
Task<void> DeviceCommands::Panel4Click() {
    int count = 0;
    for (int row = 1; row < kGridRows; ++row) {
        if (m_ctx.grid.cell(row, kColIp).empty()) {
            continue;
        }
        // This refers into the grid, which can change while the task is suspended, so it is used
        // only before the co_await below.
        const std::string& id = m_ctx.grid.cell(row, kColHandle);
        const auto handle = gridInteger(id);
        // An id that is not a number ends the whole run. If row 3 has one, rows 1 and 2 have
        // already been handled and keep their state, and no total is shown.
        if (!handle) {
            m_ctx.prompter.error("第" + std::to_string(row) + "行的ID \"" + id +
                                 "\" 不是有效的整数（相机未能打开），全部加密已停止");
            co_return;
        }
        const bool net = m_ctx.grid.cell(row, kColModel) == "qy";
        // A camera that fails is left out of the count, and the loop goes on with the next row.
        if (co_await encrypt(*handle, net, false) == 0) {
            ++count;
        }
    }
    m_ctx.prompter.message(tool_texts::kEncryptedCount + std::to_string(count) + tool_texts::kCountEnd);
}

void DeviceCommands::run(const std::string& control) {
    // Handled ahead of the busy check: it opens the dialog directly and starts no task, so it
    // works while a command runs.
    if (control == "btnNetCfg") {
        btnNetCfgClick();
        return;
    }
    using Command = Task<void> (DeviceCommands::*)();
    static const std::pair<const char*, Command> kCommands[] = {
        {"BitBtn1", &DeviceCommands::BitBtn1Click}, {"BitBtn2", &DeviceCommands::BitBtn2Click},
        {"BitBtn3", &DeviceCommands::BitBtn3Click}, {"BitBtn4", &DeviceCommands::BitBtn4Click},
        {"BitBtn5", &DeviceCommands::BitBtn5Click}, {"BitBtn6", &DeviceCommands::BitBtn6Click},
        {"Panel3", &DeviceCommands::Panel3Click},   {"Panel4", &DeviceCommands::Panel4Click},
    };
    // A click during a running command is dropped, not queued.
    if (m_busy) {
        return;
    }
    for (const auto& [name, command] : kCommands) {
        if (control == name) {
            // Set before the task is spawned: if the task finished straight away, setting the flag
            // afterwards would leave the buttons blocked.
            setBusy(true);
            m_tasks.spawn(m_ctx.scheduler, (this->*command)(), [this] { setBusy(false); });
            return;
        }
    }
}

// Keeps the flag that run() tests and the one the window shows in step, and publishes the view so
// that the change is seen.
void DeviceCommands::setBusy(bool busy) {
    m_busy = busy;
    m_ctx.view().commandBusy = busy;
    m_ctx.publish();
}

void DeviceCommands::close() {
    m_tasks.cancelAll();
    // Reset directly and not through setBusy(), so closing publishes nothing from here.
    m_busy = false;
}

} // namespace corvel
