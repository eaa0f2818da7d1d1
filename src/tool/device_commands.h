// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/task.h"
#include "cloud/cloud_transport.h"
#include "tool/config_generator.h"
#include "tool/tool_context.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvel {

/// The buttons under the device grid: they act on the camera of the grid's current row. Every
/// outcome is told to the operator through the Prompter; none changes the grid. Engine thread; every
/// camera call runs on a worker (ToolContext::libraryCall).
/// A command that waits (a question, the generator page) is a task: the tool stays live, the
/// view says a command is busy and no second command starts until it ends.
class DeviceCommands {
public:
    DeviceCommands(ToolContext& context, CloudTransport& cloud);
    ~DeviceCommands();

    /// "修改IP": asks the screen for a new IP window for the chosen camera (not for "hx", "qy"
    /// or rows without a model).
    void btnNetCfgClick();
    /// "确定" of an IP window: the camera's new network settings, sent on a worker.
    void netCfgConfirm(std::uint32_t word1, std::uint32_t word2, const std::string& ip,
                       const std::string& gateway, const std::string& mask);
    /// The same as a task of its own.
    Task<void> changeNetworkParam(std::uint32_t word1, std::uint32_t word2, std::string ip,
                                  std::string gateway, std::string mask);
    Task<void> BitBtn6Click(); ///< "一键自动配置"
    Task<void> BitBtn2Click(); ///< "HTTP配置"
    Task<void> BitBtn4Click(); ///< "MQTT配置"
    Task<void> BitBtn1Click(); ///< "R3升级配置"
    Task<void> BitBtn3Click(); ///< "重启相机"
    Task<void> BitBtn5Click(); ///< "恢复出厂"
    Task<void> Panel3Click();  ///< "加密"
    Task<void> Panel4Click();  ///< "全部加密"
    /// Starts the command of the button with this control name; unknown names, and any name
    /// while a command runs, do nothing.
    void run(const std::string& control);
    /// A command is under way.
    bool busy() const { return m_busy; }
    /// Cancels a command under way (the window closes).
    void close();

    /// Loads the configuration (configure set) or the firmware package (configure clear) for
    /// model into the camera, then reboots it.
    Task<void> PushCameraConfig(int handle, bool configure, std::string model, std::string serial,
                                std::string ip, std::string http, std::string mqtt);
    /// The configuration the generator page makes for the camera; "" when it answers nothing.
    Task<std::string> FetchGeneratedConfig(std::string model, std::string serial, std::string ip,
                                           std::string http, std::string mqtt);
    /// Configures the camera of the current row by its model; also run after a lane is registered.
    Task<void> AutoConfigure(int handle);
    /// Reboots the camera without asking; model tells NetSDK cameras apart, which cannot be
    /// rebooted from here.
    Task<void> RebootSelected(int handle, std::string model);

    /// The files under the current folder.
    std::filesystem::path templatePath(const std::string& model) const;
    std::filesystem::path qyConfigPath() const;
    std::filesystem::path generatedConfigPath() const;
    std::filesystem::path packagePath(const std::string& model) const;

private:
    Task<void> configure(std::string http, std::string mqtt);
    Task<bool> confirmed();
    /// The chosen camera's handle once the operator said yes; 0 (after a message where one is
    /// due) for a "qy" camera, a "no" or no camera chosen.
    Task<int> confirmedVzHandle(const char* notForQy);
    void setBusy(bool busy);
    /// The two encryption calls of one camera: the result of the second.
    Task<int> encrypt(int handle, bool net, bool report);
    /// The firmware package of model uploaded into the camera: the library's result.
    Task<int> uploadPackage(int handle, const std::string& model);

    ToolContext& m_ctx;
    CloudTransport& m_cloud;
    bool m_busy = false;
    TaskScope m_tasks;
};

/// Sub-models whose configuration the generator page makes.
bool isGeneratedModel(const std::string& model);

} // namespace corvel
