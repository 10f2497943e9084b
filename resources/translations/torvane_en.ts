<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QAddWebsiteDialog</name>
    <message>
        <source>QAddWebsiteDialog</source>
        <translation>Add website</translation>
    </message>
    <message>
        <source>添加网站</source>
        <translation>Add website</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>请输入名称</source>
        <translation>Please enter a name</translation>
    </message>
    <message>
        <source>请输入URL</source>
        <translation>Please enter a URL</translation>
    </message>
    <message>
        <source>请输入有效的网址（http或https）</source>
        <translation>Please enter a valid web address (http or https)</translation>
    </message>
</context>
<context>
    <name>QInstallPage</name>
    <message>
        <source>QInstallPage</source>
        <translation>Install page</translation>
    </message>
    <message>
        <source>Flash Player 修复优化</source>
        <translation>Flash Player repair</translation>
    </message>
    <message>
        <source>一键修复Flash游戏、Flash动画不能播放的问题</source>
        <translation>Fix Flash games and animations that do not play, in one click</translation>
    </message>
    <message>
        <source>安装本Flash插件，可解决如下问题： </source>
        <translation>Installing this Flash plug-in solves these problems: </translation>
    </message>
    <message>
        <source>【1】未安装Flash插件。主流浏览器都禁用了Flash插件，导致网站上的Flash游戏，以及基于Flash开发的一些网页都不能正常显示。</source>
        <translation>[1] The Flash plug-in is not installed. Major browsers have disabled it, so Flash games and Flash-based pages do not display.</translation>
    </message>
    <message>
        <source>【2】Flash插件未启动。虽然已经安装过Flash插件，但由于Windows系统设置问题，Flash插件并未启动，导致网页依然不能正常显示。</source>
        <translation>[2] The Flash plug-in does not start. It is installed, but a system setting keeps it from starting, so pages still do not display.</translation>
    </message>
    <message>
        <source>【3】浏览器未加载Flash插件。由于所使用的浏览器默认不允许加载Flash插件，导致已经安装好的Flash插件无法被浏览器加载。</source>
        <translation>[3] The browser does not load the Flash plug-in. The browser does not allow it by default, so the installed plug-in is not loaded.</translation>
    </message>
    <message>
        <source>Flash安装检测</source>
        <translation>Installation check</translation>
    </message>
    <message>
        <source>版本安全检测</source>
        <translation>Version safety check</translation>
    </message>
    <message>
        <source>运行异常问题</source>
        <translation>Run-time problems</translation>
    </message>
    <message>
        <source>检测Flash Player是否安装</source>
        <translation>Checks whether Flash Player is installed</translation>
    </message>
    <message>
        <source>检测是否存在安全隐患的旧版本</source>
        <translation>Checks for old versions with security risks</translation>
    </message>
    <message>
        <source>检测必要组件丢失等问题</source>
        <translation>Checks for missing components</translation>
    </message>
    <message>
        <source>一键修复Flash</source>
        <translation>Repair Flash</translation>
    </message>
    <message>
        <source>为确定Flash Player正常使用，建议您检测或优化Flash Player</source>
        <translation>To make sure Flash Player works, check or optimise it</translation>
    </message>
    <message>
        <source>正在进行Flash Player异常扫描...</source>
        <translation>Scanning Flash Player for problems...</translation>
    </message>
    <message>
        <source>取消扫描</source>
        <translation>Cancel scan</translation>
    </message>
    <message>
        <source>Flash插件有三个类型的版本， 分别适用于以下浏览器：</source>
        <translation>The Flash plug-in comes in three kinds, for these browsers:</translation>
    </message>
    <message>
        <source>ActiveX版</source>
        <translation>ActiveX</translation>
    </message>
    <message>
        <source>适用于IE浏览器、Edge等软件IE模式或调用</source>
        <translation>For Internet Explorer, the IE mode of Edge and programs that embed it</translation>
    </message>
    <message>
        <source>未安装</source>
        <translation>Not installed</translation>
    </message>
    <message>
        <source>PPAPI版</source>
        <translation>PPAPI</translation>
    </message>
    <message>
        <source>适用于基于Chromium内核、360、QQ等浏览器</source>
        <translation>For Chromium-based browsers</translation>
    </message>
    <message>
        <source>NPAPI版</source>
        <translation>NPAPI</translation>
    </message>
    <message>
        <source>适用于基于火狐老版本浏览器</source>
        <translation>For older Firefox-based browsers</translation>
    </message>
    <message>
        <source>立即修复</source>
        <translation>Repair now</translation>
    </message>
    <message>
        <source>0%</source>
        <translation>0%</translation>
    </message>
    <message>
        <source>修复过程可能需要5分钟，请耐心等待....</source>
        <translation>The repair may take five minutes, please wait....</translation>
    </message>
    <message>
        <source>恭喜你，修复已完成！</source>
        <translation>Done: the repair has finished!</translation>
    </message>
    <message>
        <source>您的问题是否已经解决？</source>
        <translation>Is your problem solved?</translation>
    </message>
    <message>
        <source>问题已解决</source>
        <translation>Solved</translation>
    </message>
    <message>
        <source>未解决，联系客服</source>
        <translation>Not solved, contact us</translation>
    </message>
    <message>
        <source>已安装：%1</source>
        <translation>Installed: %1</translation>
    </message>
    <message>
        <source>修复未完成！</source>
        <translation>The repair did not finish!</translation>
    </message>
    <message>
        <source>以下插件修复失败：%1</source>
        <translation>These plug-ins could not be repaired: %1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>请先勾选要修复的Flash插件类型</source>
        <translation>Please tick the Flash Player kinds to repair first</translation>
    </message>
    <message>
        <source>重新修复</source>
        <translation>Repair again</translation>
    </message>
</context>
<context>
    <name>QInstallThread</name>
    <message>
        <source>正在检查Flash插件是否已安装</source>
        <translation>Checking whether the Flash plug-in is installed</translation>
    </message>
    <message>
        <source>正在检查Flash插件是否成功加载</source>
        <translation>Checking whether the Flash plug-in loads</translation>
    </message>
    <message>
        <source>正在检查Flash插件的版本号</source>
        <translation>Checking the Flash plug-in version</translation>
    </message>
    <message>
        <source>正在检查是否存在更新版本的Flash插件</source>
        <translation>Checking for a newer Flash plug-in</translation>
    </message>
    <message>
        <source>正在重新加载Flash设置</source>
        <translation>Reloading the Flash settings</translation>
    </message>
    <message>
        <source>正在检查Flash插件是否成功加载到浏览器</source>
        <translation>Checking whether browsers load the Flash plug-in</translation>
    </message>
</context>
<context>
    <name>QMainWidget</name>
    <message>
        <source>Flash安装及修复</source>
        <translation>Install and repair Flash</translation>
    </message>
    <message>
        <source>SWF文件播放</source>
        <translation>Play SWF files</translation>
    </message>
    <message>
        <source>Flash网页预览</source>
        <translation>Flash web preview</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
</context>
<context>
    <name>QMainWidgetClass</name>
    <message>
        <source>QMainWidget</source>
        <translation>QMainWidget</translation>
    </message>
    <message>
        <source>Torvane</source>
        <translation>Torvane</translation>
    </message>
    <message>
        <source>功能</source>
        <translation>Functions</translation>
    </message>
    <message>
        <source>其它</source>
        <translation>Other</translation>
    </message>
</context>
<context>
    <name>QMessageList</name>
    <message>
        <source>QMessageList</source>
        <translation>QMessageList</translation>
    </message>
</context>
<context>
    <name>QPlayPage</name>
    <message>
        <source>QPlayPage</source>
        <translation>Play page</translation>
    </message>
    <message>
        <source>Flash文件播放</source>
        <translation>Play Flash files</translation>
    </message>
    <message>
        <source>拖拽SWF文件到这里</source>
        <translation>Drop a SWF file here</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Choose a file</translation>
    </message>
    <message>
        <source>或</source>
        <translation>or</translation>
    </message>
    <message>
        <source>最近打开的记录</source>
        <translation>Recently opened</translation>
    </message>
    <message>
        <source>Files(*.swf *.pdf)</source>
        <translation>Files(*.swf *.pdf)</translation>
    </message>
    <message>
        <source>%1 不存在！</source>
        <translation>%1 does not exist!</translation>
    </message>
</context>
<context>
    <name>QPreviewPage</name>
    <message>
        <source>QPreviewPage</source>
        <translation>Preview page</translation>
    </message>
    <message>
        <source>Flash网页预览</source>
        <translation>Flash web preview</translation>
    </message>
    <message>
        <source>搜索关键词或输入网址</source>
        <translation>Search or enter an address</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>保存的网站列表已损坏，已另存为 %1，现显示默认网站</source>
        <translation>The saved site list was damaged and has been kept as %1; the default sites are shown</translation>
    </message>
    <message>
        <source>保存的网站列表已损坏，现显示默认网站</source>
        <translation>The saved site list was damaged; the default sites are shown</translation>
    </message>
</context>
<context>
    <name>QQuestionPage</name>
    <message>
        <source>QQuestionPage</source>
        <translation>Help page</translation>
    </message>
    <message>
        <source>如果修复后，仍无法正常使用，请先查看以下教程文章，或联系客服人员。</source>
        <translation>If Flash still does not work after the repair, read these tutorials or contact customer service.</translation>
    </message>
    <message>
        <source>【1】如何检查是否已安装Flash Player</source>
        <translation>[1] How to check whether Flash Player is installed</translation>
    </message>
    <message>
        <source>【2】Flash Player安装出现错误该如何解决？</source>
        <translation>[2] What to do when the Flash Player installation fails</translation>
    </message>
    <message>
        <source>【3】&quot;必要组件&quot;与&quot;地区不相容&quot;如何解决？</source>
        <translation>[3] How to solve &quot;missing components&quot; and &quot;region not supported&quot;</translation>
    </message>
    <message>
        <source>【4】不同浏览器中手动启用Flash Player</source>
        <translation>[4] Turning on Flash Player by hand in each browser</translation>
    </message>
</context>
<context>
    <name>QWebItem</name>
    <message>
        <source>添加常用</source>
        <translation>Add a favourite</translation>
    </message>
</context>
</TS>
